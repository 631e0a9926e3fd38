// The dialog on a real X server: the mapped window carries
// _NET_WM_STATE_SKIP_TASKBAR. Run under xvfb-run with QT_QPA_PLATFORM=xcb.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/qt_varnoq_dialog.h"

namespace varnoq::app {
namespace {

// An atom missing on the server is created rather than refused, because only_if_exists is 0. A
// failed request gives XCB_ATOM_NONE.
xcb_atom_t Intern(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

TEST(QtVarnoqDialogX11, MappedWindowAsksToSkipTheTaskbar) {
  // On another platform plugin the X11 native interface is null and winId() is no X window.
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  QtVarnoqDialog dialog("/opt/varnoq");
  dialog.show();
  // The property is read just once, with no retry, so the window must be on screen first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  ASSERT_NE(x11, nullptr);
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t state = Intern(connection, "_NET_WM_STATE");
  const xcb_atom_t skip = Intern(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  // The length 1024 counts 32-bit units, so up to 4096 bytes of atoms come back.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(dialog.winId()), state,
                       XCB_ATOM_ATOM, 0, 1024),
      nullptr);
  ASSERT_NE(reply, nullptr);
  const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  // The value length is in bytes and an atom takes 4, so 8 bytes make two atoms. The copy is
  // needed because `values` points into the reply freed next.
  const std::vector<xcb_atom_t> atoms(values, values + xcb_get_property_value_length(reply) / 4);
  std::free(reply);
  EXPECT_THAT(atoms, ::testing::Contains(skip));
  EXPECT_TRUE(dialog.SkipTaskbarRequested());
}

}  // namespace
}  // namespace varnoq::app

// Qt needs the QApplication before any widget is built, so it is created ahead of the tests.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  varnoq::app::PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
