// The overlay of the main window, drawn with Dear ImGui into the graphics device's GL context just
// before the buffer swap: the menu bar (a strip above the client area or a bar over the top of
// the picture), the system menu, the tooltip and the find dialog. It draws nothing of the game,
// so captured frames never contain it. A choice becomes a message for the pump; nothing is done
// here, so the device's Present never re-enters the engine.
//
// The overlay has an ImGui context of its own and makes it current only inside its calls, so the
// list dialog's context (or any other) is left as it was. Its GL objects are made on the first
// render in the device's context and released with releaseGl when that context goes.
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include "core/convert/convert.h"
#include "platform/sdl/sdl_dialogs.h"
#include "platform/sdl/sdl_window.h"

namespace tsumugi {

namespace {

// The menu bar's height: the font size and twice the frame padding (the frame's menuHeight).
constexpr float kFontSize = 14.0f;
constexpr float kFramePaddingY = 3.0f;

// Makes a context current for the lifetime of the object and restores the previous one.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// Gives every entry its ImGui label: UTF-8, radio items with their mark (ImGui draws check marks
// only), and the id after "##" to keep the ImGui identity apart from the text. Done once when a
// menu is handed over, not at every frame it is drawn.
void prepareLabels(std::vector<MenuEntry>& entries) {
  for (MenuEntry& e : entries) {
    std::string text = sjisToUtf8Display(e.label);
    if (e.radio) text = (e.checked ? "\xE2\x97\x8F " : "\xE3\x80\x80") + text;  // "● " or "　"
    e.label = text + "##" + std::to_string(e.id);
    prepareLabels(e.children);
  }
}

}  // namespace

SdlOverlay::SdlOverlay(SDL_Window* window) : window_(window) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The engine owns the cursor (custom cursors, hiding): ImGui must not change it.
  io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
  const std::string font = japaneseFontFile();
  if (!font.empty()) {
    io.Fonts->AddFontFromFileTTF(font.c_str(), kFontSize, nullptr,
                                 io.Fonts->GetGlyphRangesJapanese());
  }
  ImGui::StyleColorsLight();
  ImGui::GetStyle().FramePadding.y = kFramePaddingY;
  ImGui_ImplSDL2_InitForOpenGL(window_, nullptr);
  ImGui::SetCurrentContext(previous);
}

SdlOverlay::~SdlOverlay() {
  ContextScope scope(context_);
  if (glReady_ && SDL_GL_GetCurrentContext() != nullptr) ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context_);
}

void SdlOverlay::processEvent(const SDL_Event& event) {
  ContextScope scope(context_);
  ImGui_ImplSDL2_ProcessEvent(&event);
}

bool SdlOverlay::wantsMouse() const {
  ContextScope scope(context_);
  return visible() && ImGui::GetIO().WantCaptureMouse;
}

bool SdlOverlay::wantsKeyboard() const {
  ContextScope scope(context_);
  return findOpen_ && ImGui::GetIO().WantCaptureKeyboard;
}

void SdlOverlay::setMenuBar(std::vector<MenuEntry> bar, MenuBarMode mode, int32_t stripHeight) {
  bar_ = std::move(bar);
  prepareLabels(bar_);
  mode_ = mode;
  stripHeight_ = stripHeight;
}

void SdlOverlay::setSystemMenu(std::vector<MenuEntry> items) {
  systemMenu_ = std::move(items);
  prepareLabels(systemMenu_);
}

void SdlOverlay::setTooltip(std::string_view sjis, WindowRect client) {
  tooltip_ = sjisToUtf8Display(sjis);
  tooltipRect_ = client;
}

void SdlOverlay::openFindDialog(size_t maxLength) {
  findMax_ = maxLength < sizeof findText_ ? maxLength : sizeof findText_ - 1;
  findOpen_ = true;
  findFocus_ = true;
}

bool SdlOverlay::visible() const {
  return (mode_ != MenuBarMode::Hidden && !bar_.empty()) || openSystemMenu_ || !tooltip_.empty() ||
         findOpen_;
}

void SdlOverlay::releaseGl() {
  ContextScope scope(context_);
  if (glReady_) ImGui_ImplOpenGL3_Shutdown();
  glReady_ = false;
}

void SdlOverlay::drawEntry(const MenuEntry& e, Msg command, std::vector<WindowMessage>& out) {
  switch (e.kind) {
    case MenuEntry::Kind::Separator:
      ImGui::Separator();
      break;
    case MenuEntry::Kind::Submenu:
      if (ImGui::BeginMenu(e.label.c_str(), !e.greyed)) {
        for (const MenuEntry& child : e.children) drawEntry(child, command, out);
        ImGui::EndMenu();
      }
      break;
    case MenuEntry::Kind::Command:
      if (ImGui::MenuItem(e.label.c_str(), nullptr, e.checked && !e.radio, !e.greyed)) {
        WindowMessage m;
        m.message = command;
        m.id = e.id;
        out.push_back(std::move(m));
      }
      break;
  }
}

void SdlOverlay::render(std::vector<WindowMessage>& out) {
  if (!visible()) return;
  ContextScope scope(context_);
  if (!glReady_) {
    if (SDL_GL_GetCurrentContext() == nullptr || !ImGui_ImplOpenGL3_Init("#version 150")) return;
    glReady_ = true;
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();

  if (mode_ != MenuBarMode::Hidden && !bar_.empty() && ImGui::BeginMainMenuBar()) {
    for (const MenuEntry& e : bar_) {
      if (e.rightAligned) {
        const float width = ImGui::CalcTextSize(e.label.c_str(), nullptr, true).x +
                            ImGui::GetStyle().ItemSpacing.x * 2;
        ImGui::SetCursorPosX(ImGui::GetWindowWidth() - width);
      }
      drawEntry(e, Msg::Command, out);
    }
    ImGui::EndMainMenuBar();
  }

  if (openSystemMenu_) {
    ImGui::OpenPopup("##system");
    openSystemMenu_ = false;
  }
  if (ImGui::BeginPopup("##system")) {
    for (const MenuEntry& e : systemMenu_) drawEntry(e, Msg::SysCommand, out);
    ImGui::EndPopup();
  }

  if (!tooltip_.empty()) {
    // Just below the button's rectangle (client coordinates; a menu strip sits above the client).
    const auto strip = static_cast<float>(stripHeight_);
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(tooltipRect_.left),
                                   static_cast<float>(tooltipRect_.bottom) + strip),
                            ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.9f);
    if (ImGui::Begin("##buttonTooltip", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                         ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav |
                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoSavedSettings)) {
      ImGui::TextUnformatted(tooltip_.c_str());
    }
    ImGui::End();
  }

  if (findOpen_) {
    ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Appearing);
    bool open = true;
    if (ImGui::Begin("\xE6\xA4\x9C\xE7\xB4\xA2##find", &open,  // "検索"
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
      if (findFocus_) {
        ImGui::SetKeyboardFocusHere();
        findFocus_ = false;
      }
      const bool entered =
          ImGui::InputText("##text", findText_, findMax_ + 1, ImGuiInputTextFlags_EnterReturnsTrue);
      // "次を検索" (find next), "キャンセル" (cancel)
      const bool next = ImGui::Button("\xE6\xAC\xA1\xE3\x82\x92\xE6\xA4\x9C\xE7\xB4\xA2");
      ImGui::SameLine();
      if (ImGui::Button("\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xB3\xE3\x82\xBB\xE3\x83\xAB")) {
        open = false;
      }
      if ((entered || next) && findText_[0] != '\0') {
        WindowMessage m;
        m.message = Msg::FindResult;
        // The Shift-JIS text fits the dialog's buffer, cut at a character boundary.
        const std::string sjis = utf8ToSjis(findText_);
        m.text = std::string(sjis::cutToByteLimit(sjis, findMax_));
        out.push_back(std::move(m));
      }
    }
    ImGui::End();
    if (!open) findOpen_ = false;
    // Text input (and with it any input method) only while the field has the keyboard.
    if (ImGui::GetIO().WantTextInput) {
      if (!SDL_IsTextInputActive()) SDL_StartTextInput();
    } else if (SDL_IsTextInputActive()) {
      SDL_StopTextInput();
    }
  } else if (SDL_IsTextInputActive()) {
    SDL_StopTextInput();
  }

  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace tsumugi
