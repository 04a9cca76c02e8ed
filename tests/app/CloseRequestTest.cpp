// The window manager's close request always closes the program, through
// its close question: the real program on the test command's Xvfb display,
// asked to close (WM_DELETE_WINDOW, as a window manager sends it) right after
// its window is shown, again and again; and while the search of a folder
// named on its command line shows its progress window.
#include "platform/Platform.h"
#include "support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char **environ;

namespace {

using namespace std::chrono_literals;
using mendora::test::TempDir;

const char *const kMainTitle = "Corvanta Mendora Pro";

class Program {
public:
    explicit Program(const std::vector<std::string> &arguments, const std::string &config) {
        // The test runner asks every test for the offscreen platform; the
        // program under test needs a real window on the X display.
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string entry(*e);
            if (!entry.starts_with("XDG_CONFIG_HOME=") && !entry.starts_with("QT_QPA_PLATFORM="))
                env.push_back(entry);
        }
        env.push_back("XDG_CONFIG_HOME=" + config);
        env.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char *> envp, argv;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{MENDORA_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, MENDORA_PROGRAM, nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~Program() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        ended_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
        return !ended_;
    }
    // Whether it ends within `time`.
    bool endsWithin(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (running() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        return !running();
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
};

// The top-level window of that title, once it is there (nothing when the
// program ends first).
std::optional<mendora::platform::WindowHandle>
waitForWindow(mendora::platform::WindowFinder &finder, const char *title,
              std::chrono::milliseconds time, Program &program) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until && program.running()) {
        if (const auto window = finder.findByTitle(title))
            return window;
        std::this_thread::sleep_for(25ms);
    }
    return std::nullopt;
}

// Whether a window titled `title` is shown (mapped, and larger than the
// one-pixel windows that Qt keeps for itself under the same name).
bool shown(const std::string &title) {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
            xcb_get_property_reply_t *name =
                xcb_get_property_reply(c,
                                       xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME,
                                                        XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                       nullptr);
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr);
            xcb_get_geometry_reply_t *geometry =
                xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            found = name && attributes && geometry &&
                    std::string(static_cast<const char *>(xcb_get_property_value(name)),
                                static_cast<std::size_t>(xcb_get_property_value_length(name))) ==
                        title &&
                    attributes->map_state == XCB_MAP_STATE_VIEWABLE && geometry->width > 1;
            std::free(name);
            std::free(attributes);
            std::free(geometry);
        }
        std::free(tree);
    }
    xcb_disconnect(c);
    return found;
}

class CloseRequest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (the test command starts Xvfb)";
        finder = mendora::platform::makeNativeWindowFinder();
    }
    // Starts the program and waits for its window. A start that ends before
    // any window shows (Xvfb now and then turns a new client away while
    // others connect) is made again, up to three times.
    std::unique_ptr<Program> start(const std::vector<std::string> &arguments,
                                   mendora::platform::WindowHandle &window) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto program = std::make_unique<Program>(arguments, config.path());
            std::this_thread::sleep_for(300ms);
            if (const auto found = waitForWindow(*finder, kMainTitle, 10s, *program)) {
                window = *found;
                return program;
            }
            if (program->running())
                break;
        }
        return nullptr;
    }
    std::unique_ptr<mendora::platform::WindowFinder> finder;
    TempDir config;
};

TEST_F(CloseRequest, RightAfterTheWindowIsShown) {
    for (const auto delay : {0ms, 0ms, 100ms, 300ms, 600ms, 1000ms, 1500ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms after the window is shown");
        mendora::platform::WindowHandle window = 0;
        const auto program = start({}, window);
        ASSERT_TRUE(program) << "the window never showed";
        std::this_thread::sleep_for(delay);
        finder->requestClose(window);
        EXPECT_TRUE(program->endsWithin(3s)) << "the close request was dropped";
    }
}

// A folder named on the command line is searched with a progress window
// that blocks nothing: the close still reaches the close question, and the
// search is cancelled rather than waited for.
TEST_F(CloseRequest, WhileAFolderIsSearched) {
    TempDir folder;
    for (int i = 0; i < 250; ++i) {
        const std::string branch = folder.file("d" + std::to_string(i));
        std::filesystem::create_directory(branch);
        for (int j = 0; j < 1000; ++j)
            std::filesystem::create_directory(branch + "/" + std::to_string(j));
    }
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        mendora::platform::WindowHandle window = 0;
        const auto program = start({folder.path()}, window);
        ASSERT_TRUE(program) << "the window never showed";
        // The progress window shows after 400 ms of searching: the request
        // comes while it is up.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!shown("Mendora") && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(shown("Mendora")) << "the search ended before its progress showed";
        finder->requestClose(window);
        EXPECT_TRUE(program->endsWithin(3s)) << "the close request was dropped";
    }
}

} // namespace
