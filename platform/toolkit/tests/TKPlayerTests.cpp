/*
 * Checks playlist parsing, loading over HTTP and playback against a small server on the loopback
 * address. A player fetches the master playlist, follows its variant to the media playlist and
 * takes the duration from there. Loading runs in real time, so tests wait for the item's status
 * first. Playback then follows the controlled clock, which they move in quarter seconds. The
 * server has no media segments to give; the tests look at time, status and notifications.
 */
#include "TKPlayer.h"

#include "BSTestRunLoop.h"
#include "DQThread.h"
#include "TKAudioSession.h"
#include "TKPlayerViewController.h"
#include "TKToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A loopback HTTP server answering fixed bodies by path (404 for others).
class PlaylistServer {
public:
    // Binds, listens and learns its port before the thread starts, so url() is valid and
    // connections are taken as soon as the constructor returns.
    explicit PlaylistServer(std::map<std::string, std::string> bodies)
        : _bodies(std::move(bodies))
    {
        _socket = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(_socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(_socket, 8);
        // The zeroed address asks for port 0, which lets the system pick a free one; getsockname
        // reads back which it was.
        socklen_t length = sizeof address;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        _thread = DQStartThread("test.playlists", [this] { serve(); });
    }
    ~PlaylistServer()
    {
        // The order matters: the thread notices the flag when its 50 ms poll runs out, and the
        // socket is closed only after the join, so the thread never polls a closed descriptor.
        _stop = true;
        _thread.join();
        ::close(_socket);
    }
    [[nodiscard]] std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(_port) + path;
    }

private:
    // Serves one client at a time on the server's own thread, closing the connection after each
    // answer.
    void serve()
    {
        while (!_stop) {
            pollfd p{_socket, POLLIN, 0};
            // The short timeout is what lets the loop look at _stop while no client comes.
            if (::poll(&p, 1, 50) <= 0) continue;
            int client = ::accept(_socket, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            char buffer[2048];
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // the headers, or until the client closes or an error occurs.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Skips the four characters of "GET " and stops at the next space: "GET /s.m3u8
            // HTTP/1.1" gives "/s.m3u8".
            std::string path = request.substr(4, request.find(' ', 4) - 4);
            auto it = _bodies.find(path);
            std::string body = it == _bodies.end() ? "missing" : it->second;
            std::string response = std::string(it == _bodies.end() ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK")
                + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }

    // Not changed once the thread is running, so serve() reads it without a lock.
    std::map<std::string, std::string> _bodies;
    int _socket = -1;
    int _port = 0;
    // Written by the destroying thread and read by the server thread, hence atomic.
    std::atomic<bool> _stop{false};
    DQThread _thread;
};

// The variant's address is relative: seen from /video/stream.m3u8 it means /video/low/index.m3u8.
const char* const kMaster = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n";
// The segments add up to 10 + 10 + 9.5 = 29.5 seconds, and the end marker makes that total final.
const char* const kMedia = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10.0,\na.ts\n#EXTINF:10.0,\nb.ts\n#EXTINF:9.5,"
                           "\nc.ts\n#EXT-X-ENDLIST\n";

TEST(TKPlaylist, ParsesLengthsLiveStreamsAndVariants)
{
    std::string variant;
    auto media = TKParsePlaylist(kMedia, &variant);
    EXPECT_EQ(media.error, nullptr);
    EXPECT_DOUBLE_EQ(TKMediaTimeGetSeconds(media.duration), 29.5);
    EXPECT_TRUE(variant.empty());
    // Without the end marker more segments may follow, as in a live stream, so the duration is
    // indefinite rather than 4 seconds.
    EXPECT_TRUE(TKParsePlaylist("#EXTM3U\n#EXTINF:4,\na.ts\n", nullptr).duration.isIndefinite());
    EXPECT_NE(TKParsePlaylist("<html>no</html>", nullptr).error, nullptr);
    EXPECT_NE(TKParsePlaylist("", nullptr).error, nullptr);
    // A master playlist is no error: it hands back the address to load next through the second
    // argument.
    EXPECT_EQ(TKParsePlaylist(kMaster, &variant).error, nullptr);
    EXPECT_EQ(variant, "low/index.m3u8");
    // Times compare by value across timescales, 1/2 being equal to 300/600. A finite time sorts
    // before the indefinite one.
    EXPECT_EQ(TKMediaTimeCompare(TKMediaTimeMake(1, 2), TKMediaTimeMake(300, 600)), 0);
    EXPECT_EQ(TKMediaTimeCompare(TKMediaTimeMake(1, 1), TKMediaTimeIndefinite), -1);
}

// A transfer that waits on a silent server stops soon after it is cancelled (as at the process's
// end), long before its own time limit.
TEST(TKPlaylist, ACancelledTransferStopsWithinSeconds)
{
    // Takes connections into its backlog and never answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/s.m3u8";

    std::atomic<bool> cancelled{false};
    std::atomic<bool> done{false};
    TKPlaylistInfo info;
    // info is a plain variable written by this thread, so it may be read only after the join. done
    // is atomic because it is looked at while the load still runs.
    DQThread load = DQStartThread("test.cancelled", [&] {
        info = TKLoadPlaylist(url, &cancelled);
        done = true;
    });
    // Gives the transfer time to connect and start waiting, so that the cancellation meets it
    // halfway and not before it begins.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "the silent server answered";
    cancelled = true;
    const auto stopped = std::chrono::steady_clock::now();
    load.join();
    // Only the time from the cancellation to the thread's end counts, so the 300 ms wait is left
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
    ASSERT_NE(info.error, nullptr);
    EXPECT_EQ(info.error->code(), 8);
    ::close(silent);
}

class TKPlayerTest : public TKToolkitTest {
protected:
    // True as soon as the item is ready or has failed, false if neither happens within the limit.
    // Callers still have to check which of the two it was.
    static bool waitForStatus(const std::shared_ptr<TKPlayer>& player)
    {
        return runUntil([&] { return player->currentItem()->status() != TKPlayerItemStatusUnknown; }, 10);
    }
    // Moves the controlled clock on in small steps, running what falls due.
    static void play(double seconds)
    {
        // A quarter is exact in binary, so the steps add up without drift: 9.5 seconds are 38
        // steps. Draining the main queue after each one runs observers close to their moment
        // instead of in one burst at the end.
        for (double t = 0; t < seconds; t += 0.25) {
            BSClock::advance(0.25);
            ASSERT_TRUE(BSTestDrainMainQueue());
        }
    }
};

TEST_F(TKPlayerTest, PlaysTheStreamOnTheClockWithBoundariesAndEnd)
{
    PlaylistServer server(
        std::map<std::string, std::string>{{"/video/stream.m3u8", kMaster}, {"/video/low/index.m3u8", kMedia}});
    auto player = TKPlayer::playerWithURL(server.url("/video/stream.m3u8"));
    int ended = 0, boundary = 0;
    auto token = BSNotificationCenter::defaultCenter().addObserver(
        TKPlayerItemDidPlayToEndTimeNotification, nullptr, [&](const BSNotification&) { ++ended; });
    player->play(); // waits for the item
    ASSERT_TRUE(waitForStatus(player));
    ASSERT_EQ(player->currentItem()->status(), TKPlayerItemStatusReadyToPlay);
    EXPECT_DOUBLE_EQ(TKMediaTimeGetSeconds(player->currentItem()->duration()), 29.5);
    // The block is sent to the main queue, so it runs while play() drains that queue.
    player->addBoundaryTimeObserverForTimes(
        {TKMediaTimeMakeWithSeconds(10, 600)}, DQQueue::main(), [&] { ++boundary; });
    // Stops half a second short of the boundary at 10; the next second carries playback past it to
    // 10.5.
    play(9.5);
    EXPECT_EQ(boundary, 0);
    play(1);
    EXPECT_EQ(boundary, 1);
    player->pause();
    double paused = TKMediaTimeGetSeconds(player->currentTime());
    // The clock moves on by 5 seconds while the player is paused, and its time must not follow.
    play(5);
    EXPECT_DOUBLE_EQ(TKMediaTimeGetSeconds(player->currentTime()), paused);
    player->play();
    // 10.5 + 20 would be 30.5, past the end at 29.5. Playback stops there with rate 0, announces
    // the end once, and does not fire the boundary it has already passed.
    play(20);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(boundary, 1);
    EXPECT_EQ(player->rate(), 0);
    EXPECT_DOUBLE_EQ(TKMediaTimeGetSeconds(player->currentTime()), 29.5);
    // The block holds references to this test's counters, so it must be gone before they are.
    BSNotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(TKPlayerTest, FailedStreamsReachTheItem)
{
    PlaylistServer server(std::map<std::string, std::string>{{"/page.html", "<html>not a playlist</html>"}});
    struct Case {
        std::string url;
        std::string fragment;
    };
    // Three ways to fail: an error status, a good answer whose body is no playlist, and an address
    // that is not HTTP at all.
    for (const Case& c : {Case{server.url("/missing.m3u8"), "HTTP status 404"},
             Case{server.url("/page.html"), "not an HLS"}, Case{"file:///etc/hostname", "Could not load"}}) {
        SCOPED_TRACE(c.url);
        int failures = 0;
        // Registered before the player exists, so a failure cannot slip by unseen. play() is never
        // called: the item loads, and fails, without it.
        auto token = BSNotificationCenter::defaultCenter().addObserver(
            TKPlayerItemFailedToPlayToEndTimeNotification, nullptr, [&](const BSNotification&) { ++failures; });
        auto player = TKPlayer::playerWithURL(c.url);
        ASSERT_TRUE(waitForStatus(player));
        EXPECT_EQ(player->currentItem()->status(), TKPlayerItemStatusFailed);
        ASSERT_NE(player->currentItem()->error(), nullptr);
        EXPECT_NE(player->currentItem()->error()->localizedDescription().find(c.fragment), std::string::npos)
            << player->currentItem()->error()->localizedDescription();
        EXPECT_EQ(failures, 1);
        BSNotificationCenter::defaultCenter().removeObserver(token);
    }
}

TEST_F(TKPlayerTest, PlayerScreenShowsTimeAndAutoplays)
{
    PlaylistServer server(std::map<std::string, std::string>{{"/s.m3u8", kMedia}});
    auto screen = std::make_shared<TKPlayerViewController>();
    auto player = TKPlayer::playerWithURL(server.url("/s.m3u8"));
    screen->setPlayer(player);
    screen->loadViewIfNeeded();
    // Asked for before the item is ready, so the wish to play has to be kept until loading is
    // done.
    screen->playbackControlsController().autoplay();
    ASSERT_TRUE(waitForStatus(player));
    play(3);
    // Both times are cut to whole seconds: 29.5 shows as 0:29.
    EXPECT_EQ(screen->_statusText(), "0:03 / 0:29");
    EXPECT_TRUE(TKAudioSession::sharedInstance().setCategory(TKAudioSessionCategoryPlayback));
    EXPECT_EQ(TKAudioSession::sharedInstance().category(), TKAudioSessionCategoryPlayback);
    EXPECT_FALSE(TKAudioSession::sharedInstance().setCategory("Loud"));
    // The session is shared by the whole process, so the playback category would otherwise carry
    // over into later tests.
    EXPECT_TRUE(TKAudioSession::sharedInstance().setCategory(TKAudioSessionCategoryAmbient));
}

} // namespace
