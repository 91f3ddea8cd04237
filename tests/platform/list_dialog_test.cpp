// The desktop list dialog: its own window, GL context and ImGui frame, on SDL's offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/ui.h"

namespace tsumugi {
namespace {

TEST(SdlListDialog, RunsItsWindowAndEndsOnAQuitRequest) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  ASSERT_EQ(SDL_PushEvent(&quit), 1);

  ListDialogRequest request;
  request.caption = "Transfer";
  request.columnTitle = "Games";
  request.rows = {"Alpha", "Beta"};
  request.acceptLabel = "OK";
  request.closeLabel = "Quit";
  std::vector<ListDialogChoice> asked;
  const ListDialogChoice choice =
      sdlMessageBoxSink()->showList(request, [&](const ListDialogChoice& c) {
        asked.push_back(c);
        return true;
      });
  // A closed dialog (not the no-display fallback, which accepts with nothing selected).
  EXPECT_FALSE(choice.accepted);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].accepted);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace tsumugi
