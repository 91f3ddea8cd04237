// The system, dialog and timing commands.
//
// Index:
//   [console]       console, print, error
//   [boxes]         the shared preparation, confirm, inform
//   [time]          getLocalTime, getWeek, getStartTime, getTotalTime, getTimer, timeGetTime, sleep
//   [extensions]    loadLibrary, freeLibrary
//   [outside]       isNetworkAlive, fileDownload, shellExecute, setClipboard
//   [misc]          existFile2, getWin64, getArg
//   [registration]
#include "core/builtins/system_commands.h"

#include "core/builtins/file_commands.h"
#include "core/convert/convert.h"
#include "core/lang/interpreter.h"
#include "core/runtime/error.h"
#include "core/runtime/hooks.h"
#include "core/runtime/host_api.h"
#include "core/runtime/program_args.h"
#include "persist/settings.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace tsumugi {

namespace {

// The path an extension record holds, without its terminating NUL.
constexpr size_t kExtensionPathLimit = 31;

std::vector<ExtensionRecord> g_extensions;

// A value as print and error write it: strings as they are, anything else as its number.
std::string valueText(HostApi& api, int32_t i) {
  if (api.argType(i) == api.stringType) return std::string(api.argStringLen(i));
  return dtos10(api.argDouble(i));
}

// [console] --------------------------------------------------------------------------------------

void consoleCommand(HostApi& api) {
  // Opening needs nothing here: standard output already is the console the engine writes to (the
  // engine attached or created one and reopened its output on it).
  if (api.argInt(1) != 0) return;
  console().write(TSU_SJIS("続行するには何かキーを押してください . . ."));
  std::string line;
  console().readLine(line);
}

void printCommand(HostApi& api) {
  const int32_t count = api.argCount0();
  std::string text;
  for (int32_t i = 1; i <= count; ++i) text += valueText(api, i);
  console().write(text);
}

void errorCommand(HostApi& api) {
  const int32_t count = api.argCount(0);
  errorc(valueText(api, 1), count == 2 ? api.argInt(2) : 1);
}

// [boxes] ----------------------------------------------------------------------------------------

void confirmCommand(HostApi& api) {
  const MessageBoxAnswer answer =
      showBox("Confirm", valueText(api, 1), MessageBoxButtons::YesNo, MessageBoxIcon::Question);
  api.returnInt(2, answer == MessageBoxAnswer::Yes ? 1 : 0);
}

void informCommand(HostApi& api) {
  showBox("Information", valueText(api, 1), MessageBoxButtons::Ok, MessageBoxIcon::Information);
}

// [time] -----------------------------------------------------------------------------------------

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Days from 1970-01-01 to the first of the month in the proleptic Gregorian calendar.
int64_t daysToMonthStart(int64_t year, int64_t month) {  // month 1-12
  year -= month <= 2;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// 0 = Sunday. Months and days outside their ranges count on into the next months and years (and
// back), as the C runtime's normalisation of a calendar date does.
int32_t dayOfWeek(int32_t year, int32_t month, int32_t day) {
  const int64_t months = int64_t{month} - 1;
  const int64_t y = int64_t{year} + floorDiv(months, 12);
  const int64_t m = months - floorDiv(months, 12) * 12 + 1;
  const int64_t days = daysToMonthStart(y, m) + (int64_t{day} - 1);
  const int64_t weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<int32_t>(weekday < 0 ? weekday + 7 : weekday);
}

void getLocalTimeCommand(HostApi& api) {
  const LocalTime local = getLocalTime();
  const int32_t values[6] = {local.year, local.month,  local.day,
                             local.hour, local.minute, local.second};
  // Natively each value goes to its variable; Lua and Squirrel receive a list of the six.
  api.beginList();
  for (int32_t k = 1; k <= 6; ++k) {
    api.returnInt(k, values[k - 1]);
    api.appendListAt(k);
  }
}

void getWeekCommand(HostApi& api) {
  api.returnInt(4, dayOfWeek(api.argInt(1), api.argInt(2), api.argInt(3)));
}

void getStartTimeCommand(HostApi& api) {
  api.returnInt(1, static_cast<int32_t>(interp().startTime));
}

void getTotalTimeCommand(HostApi& api) {
  const uint32_t seconds = (timeGetTime() - interp().startTime) / 1000;
  api.returnInt(1, static_cast<int32_t>(seconds + settings().TotalTime));
}

void getTimerCommand(HostApi& api) {
  // The unsigned difference stays right across the 32-bit wrap of the clock.
  api.returnInt(1, static_cast<int32_t>(timeGetTime() - interp().startTime));
}

void timeGetTimeCommand(HostApi& api) {
  api.returnInt(1, static_cast<int32_t>(timeGetTime()));
}

void sleepCommand(HostApi& api) {
  const int32_t ms = api.argInt(1);
  if (pumpMessages()) {
    interp().exitFlag = 1;
    return;
  }
  clock().sleep(ms < 0 ? 0 : static_cast<uint32_t>(ms));
}

// [extensions] -----------------------------------------------------------------------------------

using EntryPoint = void (*)();

EntryPoint entryPoint(dynlib::DynamicLibrary& library, const char* name) {
  return reinterpret_cast<EntryPoint>(library.symbol(name));
}

void loadLibraryCommand(HostApi& api) {
  const std::string path = api.argString(1);
  if (path.size() > kExtensionPathLimit) {
    errorc(path + TSU_SJIS(" のパスが長すぎます(31バイトまで)"));
    return;
  }
  // The record stays even when the load fails (with no library), so a later freeLibrary of the
  // same path removes it quietly, as the engine always did.
  ExtensionRecord record;
  record.path = path;
  if (record.library.open(dynlib::findLibraryFile(path))) {
    record.deviceLost = entryPoint(record.library, "DeviceLost");
    record.deviceReset = entryPoint(record.library, "DeviceReset");
  } else {
    errorc(path + TSU_SJIS(" 読み込ませんでした"));
  }
  g_extensions.push_back(std::move(record));
}

void freeLibraryCommand(HostApi& api) {
  const std::string_view name = api.argString(1);
  for (auto it = g_extensions.begin(); it != g_extensions.end(); ++it) {
    if (it->path == name) {
      it->library.close();
      g_extensions.erase(it);
      return;
    }
  }
  errorc(std::string(name) + TSU_SJIS(" は読み込まれていないので解放出来ませんでした"));
}

// [outside] --------------------------------------------------------------------------------------

void isNetworkAliveCommand(HostApi& api) {
  api.returnInt(1, net::isNetworkAlive() ? 1 : 0);
}

void fileDownloadCommand(HostApi& api) {
  const net::HttpResult result = net::httpGet(api.argString(1));
  std::string_view text;
  if (result.body) {
    // The body is kept as text, so it ends at its first zero byte.
    text = *result.body;
    text = text.substr(0, text.find('\0'));
  }
  api.returnString(2, text);
}

// True for "scheme:..." (a letter, then letters, digits, "+", "-" or "." up to a colon at index 2
// or later): an address for the opener, not a path. One letter before the colon is a drive.
bool isAddress(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

void shellExecuteCommand(HostApi& api) {
  const std::string_view file = api.argString(1);
  const std::string target = isAddress(file) ? sjisToUtf8Display(file) : fs::nativePath(file);
  const std::string parameters = sjisToUtf8Display(api.argString(2));
  api.returnInt(3, process::shellExecute(target, parameters, process::shellExecuteDefaults()));
}

void setClipboardCommand(HostApi& api) {
  std::string error;
  if (!clipboard().setText(api.argString(1), error)) errorc(utf8ToSjis(error));
}

// [misc] -----------------------------------------------------------------------------------------

void existFile2Command(HostApi& api) {
  api.returnInt(2, existFileResult(api.argStringLen(1)));
}

void getWin64Command(HostApi& api) {
  api.returnInt(1, 0);
}

void getArgCommand(HostApi& api) {
  const int32_t index = api.argInt(1);
  const std::vector<std::string>& args = programArguments();
  const bool inRange = index >= 0 && static_cast<size_t>(index) < args.size();
  api.returnString(
      2, inRange ? std::string_view(args[static_cast<size_t>(index)]) : std::string_view());
}

}  // namespace

// [boxes] ----------------------------------------------------------------------------------------

MessageBoxAnswer showBox(std::string_view caption, std::string text, MessageBoxButtons buttons,
                         MessageBoxIcon icon) {
  prepareMessageBox();
  MessageBoxRequest box;
  box.caption = std::string(caption);
  box.text = std::move(text);
  box.buttons = buttons;
  box.icon = icon;
  box.topmost = true;
  return messageBoxes().show(box);
}

// [extensions] -----------------------------------------------------------------------------------

const std::vector<ExtensionRecord>& extensionRecords() {
  return g_extensions;
}

void releaseExtensions() {
  g_extensions.clear();
}

// [registration] ---------------------------------------------------------------------------------

namespace {

constexpr CommandEntry kSystemCommands[] = {
    coreHostCommand("console", "v", consoleCommand),
    coreHostCommand("print", nullptr, printCommand),
    coreHostCommand("error", "v|v", errorCommand),
    coreHostCommand("confirm", "v%", confirmCommand),
    coreHostCommand("inform", "v", informCommand),
    coreHostCommand("getLocalTime", "%%%%%%", getLocalTimeCommand),
    coreHostCommand("getWeek", "vvv%", getWeekCommand),
    coreHostCommand("loadLibrary", "v", loadLibraryCommand),
    coreHostCommand("freeLibrary", "v", freeLibraryCommand),

    hostCommand("isNetworkAlive", "%", isNetworkAliveCommand),
    hostCommand("fileDownload", "s$", fileDownloadCommand),
    hostCommand("shellExecute", "ss%", shellExecuteCommand),
    hostCommand("setClipboard", "v", setClipboardCommand),
    hostCommand("getStartTime", "%", getStartTimeCommand),
    hostCommand("getTotalTime", "%", getTotalTimeCommand),
    hostCommand("getTimer", "%", getTimerCommand),
    hostCommand("timeGetTime", "%", timeGetTimeCommand),
    hostCommand("sleep", "v", sleepCommand),
    hostCommand("existFile2", "v%", existFile2Command),
    hostCommand("getWin64", "%", getWin64Command),
    hostCommand("getArg", "v$", getArgCommand),
};

}  // namespace

const EngineModule kSystemModule{
    .name = "system", .commands = kSystemCommands, .reset = releaseExtensions};

}  // namespace tsumugi
