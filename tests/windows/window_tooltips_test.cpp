// The tooltips under Wine: made when the pointer first comes over the
// window, version 6 controls, and the scope that asks for that version.
#include "windows/window_test_support.h"

namespace qav::win32::window_test {
namespace {

// Nothing of the common controls is made for a window nobody points at; the
// texts the views asked for meanwhile are the tooltips' once it is pointed at,
// and later views still change them.
TEST_F(WindowTest, MakesTheTooltipsWhenThePointerFirstComesOver) {
  AppView first = view(StatusType::waiting, "");
  first.clientButton.tooltip = "C:\\Old\\client.exe";
  window_->render(first);
  AppView second = view(StatusType::ok, "ok");
  second.clientButton.tooltip = "C:\\New\\client.exe";
  second.aboutButton.tooltip = "About the launcher";
  window_->render(second);
  pump(hwnd(), 20);
  EXPECT_EQ(tooltipOf(hwnd()), nullptr) << "made before the pointer came";

  // Over the status text, which has no tooltip of its own.
  pointAt(child(kStatusTextId));
  HWND tooltip = tooltipOf(hwnd());
  ASSERT_NE(tooltip, nullptr) << "not made when the pointer came";
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "C:\\New\\client.exe");
  EXPECT_EQ(tooltipText(hwnd(), child(kAboutButtonId)), "About the launcher");
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), layout::kTooltipMaxWidth)
      << "long paths wrap";

  // Made once: later pointing keeps the same control.
  pointAt(child(kClientButtonId));
  pointAt(hwnd());
  EXPECT_EQ(tooltipOf(hwnd()), tooltip);

  second.clientButton.tooltip = "C:\\Newer\\client.exe";
  window_->render(second);
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "C:\\Newer\\client.exe");
}

// The tooltip is the one of version 6, from the manifest this test program
// carries like the launcher (common_controls.rc), although the process itself
// does not ask for version 6. Nothing else in this program calls comctl32.
TEST_F(WindowTest, TooltipsAreVersion6Controls) {
  pointAt(child(kAboutButtonId));
  HWND tooltip = tooltipOf(hwnd());
  ASSERT_NE(tooltip, nullptr);
  // The library whose code runs the tooltip, and the one the program's own
  // calls into comctl32 were bound to.
  HMODULE library = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(GetClassLongPtrW(tooltip, GCLP_WNDPROC)), &library));
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(library, path, MAX_PATH), 0u);
  std::wstring lower(path);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos)
      << narrow(path) << ": not the side-by-side version 6";
  EXPECT_NE(lower.find(L"comctl32.dll"), std::wstring::npos) << narrow(path);

  // The delay-loaded imports were bound inside the scope too: the program's
  // first call into comctl32 (making the tooltip) loaded the same copy.
  HMODULE bound = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&InitCommonControlsEx), &bound));
  EXPECT_EQ(bound, library);
}

// Whether the thread's activation context redirects comctl32 to a version
// of its own.
bool redirectsCommonControls() {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                  L"comctl32.dll", &data) != FALSE;
}

TEST(CommonControlsScopeTest, AsksForVersion6OnlyWhileItLives) {
  ASSERT_FALSE(redirectsCommonControls()) << "the process itself asks for version 6";
  {
    CommonControlsScope outer;
    EXPECT_TRUE(outer.active()) << "the manifest was not made into a context";
    EXPECT_TRUE(redirectsCommonControls());
    {
      CommonControlsScope inner;
      EXPECT_TRUE(inner.active());
      EXPECT_TRUE(redirectsCommonControls());
    }
    EXPECT_TRUE(redirectsCommonControls()) << "the inner scope ended the outer one's context";
  }
  EXPECT_FALSE(redirectsCommonControls()) << "still active after the scope";

  // Each thread has its own: a scope on one leaves a running one alone.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr);
  bool elsewhere = true;
  std::thread other([&] {
    WaitForSingleObject(go, INFINITE);
    elsewhere = redirectsCommonControls();
  });
  {
    CommonControlsScope here;
    SetEvent(go);
    other.join();
    EXPECT_TRUE(redirectsCommonControls());
  }
  CloseHandle(go);
  EXPECT_FALSE(elsewhere);
}

// Standard controls made inside a scope, as a message box or the file dialog
// makes them, are version 6 and follow the visual styles; outside, the same
// class is the plain one, as the launcher's own controls are.
TEST(CommonControlsScopeTest, ControlsMadeInsideAreThemed) {
  if (!IsThemeActive()) GTEST_SKIP() << "no visual styles in this prefix";
  auto make = [] {
    return CreateWindowExW(0, L"BUTTON", L"OK", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 24, nullptr,
                           nullptr, nullptr, nullptr);
  };
  HWND plain = make();
  HWND themed = nullptr;
  {
    CommonControlsScope commonControls;
    themed = make();
  }
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(themed, nullptr);
  EXPECT_EQ(GetWindowTheme(plain), nullptr);
  EXPECT_NE(GetWindowTheme(themed), nullptr);
  DestroyWindow(plain);
  DestroyWindow(themed);
}

}  // namespace
}  // namespace qav::win32::window_test
