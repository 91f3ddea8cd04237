// The list dialog as a small window of its own, drawn with Dear ImGui on OpenGL. It runs before
// the main window exists (the settings transfer at start-up), so it owns its window, GL context
// and ImGui context for the time it is shown, and leaves any other ImGui context as it was.
// Labels need a Japanese face: the first one fontconfig offers for the language; without one
// ImGui's own font is used.
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <epoxy/gl.h>
#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "core/convert/convert.h"
#include "platform/sdl/sdl_dialogs.h"

namespace tsumugi {

// Parses the pattern ":lang=ja", applies the configuration and default substitutions, and takes
// fontconfig's best match. It returns that match's FC_FILE path, or an empty string if any step
// fails.
std::string japaneseFontFile() {
  std::string file;
  if (!FcInit()) return file;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  if (pattern == nullptr) return file;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* path = nullptr;
    // The path points into match, so it is copied into file before match is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      file = reinterpret_cast<const char*>(path);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}

namespace {

// The dialog's window, GL context and ImGui context; all released on destruction.
class DialogWindow {
 public:
  // Each step returns early on failure and leaves the later members null. ready() is true only if
  // the ImGui context was made, and the destructor releases whatever was created.
  DialogWindow(const std::string& caption, int width, int height, bool topmost) {
    std::string error;
    if (!startSdlVideo(error)) return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    Uint32 flags = SDL_WINDOW_OPENGL | (topmost ? SDL_WINDOW_ALWAYS_ON_TOP : 0);
    window_ = SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, flags);
    if (window_ == nullptr) return;
    gl_ = SDL_GL_CreateContext(window_);
    if (gl_ == nullptr) return;
    // The current context is saved so that the destructor can make it current again.
    previous_ = ImGui::GetCurrentContext();
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // No ImGui settings file is read or written for the dialog.
    io.IniFilename = nullptr;
    const std::string font = japaneseFontFile();
    if (!font.empty()) {
      io.Fonts->AddFontFromFileTTF(font.c_str(), 14.0f, nullptr,
                                   io.Fonts->GetGlyphRangesJapanese());
    }
    ImGui::StyleColorsLight();
    ImGui_ImplSDL2_InitForOpenGL(window_, gl_);
    ImGui_ImplOpenGL3_Init("#version 150");
  }
  // The ImGui backends are shut down before their context is destroyed. The GL context goes before
  // the window it was made for.
  ~DialogWindow() {
    if (imgui_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplSDL2_Shutdown();
      ImGui::DestroyContext(imgui_);
      ImGui::SetCurrentContext(previous_);
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
  }
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  bool ready() const { return imgui_ != nullptr; }
  SDL_Window* window() const { return window_; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  ImGuiContext* previous_ = nullptr;
};

}  // namespace

// The callback decide may turn a choice down. In that case the dialog keeps running with the
// selection cleared, and it returns only a choice that decide accepted.
ListDialogChoice showSdlListDialog(const ListDialogRequest& request,
                                   const ListDialogDecision& decide) {
  DialogWindow dialog(sjisToUtf8Display(request.caption), request.width, request.height,
                      request.topmost);
  if (!dialog.ready()) {
    // No display: as a box that cannot be shown gives its default, so does the dialog.
    ListDialogChoice fallback{true, -1};
    if (decide(fallback)) return fallback;
    const ListDialogChoice closed{};
    decide(closed);
    return closed;
  }
  std::vector<std::string> rows;
  for (const std::string& row : request.rows) rows.push_back(sjisToUtf8Display(row));
  const std::string title = sjisToUtf8Display(request.columnTitle);
  // The "##" suffixes give the buttons separate ImGui ids even when their labels are equal or
  // empty.
  const std::string accept = sjisToUtf8Display(request.acceptLabel) + "##accept";
  const std::string close = sjisToUtf8Display(request.closeLabel) + "##close";
  const float width = static_cast<float>(request.width);
  // The list leaves 20 pixels for the button row. Example: a height of 300 gives a 280-pixel list,
  // with the buttons at y 280 and 20 pixels tall.
  const float listHeight = static_cast<float>(request.height - 20);
  const Uint32 windowId = SDL_GetWindowID(dialog.window());

  int selected = -1;
  for (;;) {
    bool chosen = false;
    ListDialogChoice choice;
    // Block until something happens (at most 250 ms, so the window is redrawn when exposed).
    SDL_Event event;
    // The first event is waited for, then the queue is drained with SDL_PollEvent, so every
    // pending event reaches ImGui before the frame is built.
    bool have = SDL_WaitEventTimeout(&event, 250) != 0;
    while (have) {
      ImGui_ImplSDL2_ProcessEvent(&event);
      // Quitting, or closing this dialog's own window, offers the closed choice.
      if (event.type == SDL_QUIT ||
          (event.type == SDL_WINDOWEVENT && event.window.windowID == windowId &&
           event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        chosen = true;
        choice = ListDialogChoice{};
      }
      have = SDL_PollEvent(&event) != 0;
    }

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, static_cast<float>(request.height)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::Begin(
        "##dialog", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    const ImGuiTableFlags tableFlags =
        ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("##rows", 1, tableFlags, ImVec2(width, listHeight))) {
      ImGui::TableSetupScrollFreeze(0, 1);
      ImGui::TableSetupColumn(title.c_str());
      ImGui::TableHeadersRow();
      for (size_t i = 0; i < rows.size(); ++i) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        // Pushing the index as the id keeps rows with the same text apart, so one of them can be
        // selected alone.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(rows[i].c_str(), selected == static_cast<int>(i),
                              ImGuiSelectableFlags_SpanAllColumns)) {
          selected = static_cast<int>(i);
        }
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // The two 80-pixel buttons sit at x 35 and x 125 on the row below the list.
    ImGui::SetCursorPos(ImVec2(35, listHeight));
    if (ImGui::Button(accept.c_str(), ImVec2(80, 20))) {
      chosen = true;
      choice = ListDialogChoice{true, selected};
    }
    ImGui::SetCursorPos(ImVec2(125, listHeight));
    if (ImGui::Button(close.c_str(), ImVec2(80, 20))) {
      chosen = true;
      choice = ListDialogChoice{};
    }
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::Render();
    int drawableW = 0, drawableH = 0;
    SDL_GL_GetDrawableSize(dialog.window(), &drawableW, &drawableH);
    glViewport(0, 0, drawableW, drawableH);
    glClearColor(0.94f, 0.94f, 0.94f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SDL_GL_SwapWindow(dialog.window());

    // A refused choice, even a close, leaves the dialog open with no row selected.
    if (chosen) {
      if (decide(choice)) return choice;
      selected = -1;
    }
  }
}

}  // namespace tsumugi
