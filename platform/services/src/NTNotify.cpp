/*
 * Carries named notifications between processes through files: a post opens and closes a file of
 * that name in a shared directory, and each registered process sees the close through inotify. One
 * center per process holds the registrations and a single watching thread, which matches file
 * names to registrations and queues the handlers on their own executors. The center's mutex guards
 * the maps and is not held while a handler is handed over or run.
 */
#include "NTNotify.h"

#include "DQThread.h"
#include "SVRuntimeDirectory.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The name becomes a file name: a slash or ".." would lead out of the directory, and a NUL would
// cut the path short when passed to open().
bool isValidName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

struct Registration {
    std::string name;
    fs::path directory;
    std::shared_ptr<BSExecutor> queue;
    NTNotifyHandler handler;
};

// The process's registrations and the one thread that watches the notification directories.
class NotifyCenter final {
public:
    ~NotifyCenter()
    {
        std::unique_lock lock(_mutex);
        if (_thread.joinable()) {
            const uint64_t one = 1;
            (void)!::write(_wakeDescriptor, &one, sizeof one);
            // The thread takes the mutex to look up a watch, so joining it with the lock held
            // could deadlock. The descriptors are closed after the join because the thread polls
            // them.
            lock.unlock();
            _thread.join();
        }
        if (_inotifyDescriptor >= 0) {
            ::close(_inotifyDescriptor);
        }
        if (_wakeDescriptor >= 0) {
            ::close(_wakeDescriptor);
        }
    }

    NTNotifyToken add(Registration registration)
    {
        std::lock_guard lock(_mutex);
        const bool watched = _watch(registration.directory);
        // Tokens count up from 1, leaving 0 free to mean a refused registration.
        const NTNotifyToken token = _nextToken++;
        if (!watched) {
            _unwatched.insert(registration.directory);
        }
        // Shared ownership lets a queued delivery hold a weak reference and notice that the
        // registration is gone.
        _registrations.emplace(token, std::make_shared<Registration>(std::move(registration)));
        return token;
    }

    void remove(NTNotifyToken token)
    {
        std::lock_guard lock(_mutex);
        _registrations.erase(token);
    }

    // Without a working watch (inotify unavailable) a post still reaches this process.
    void deliverLocallyIfUnwatched(const fs::path& directory, const std::string& name)
    {
        std::unique_lock lock(_mutex);
        if (_unwatched.contains(directory)) {
            // _deliver locks the same non-recursive mutex, so it has to be released first.
            lock.unlock();
            _deliver(directory, name);
        }
    }

private:
    bool _watch(const fs::path& directory)
    {
        // Registrations in the same directory share one watch; another directory gets its own.
        for (const auto& [descriptor, watched] : _watches) {
            if (watched == directory) {
                return true;
            }
        }
        if (_inotifyDescriptor < 0) {
            _inotifyDescriptor = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            _wakeDescriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (_inotifyDescriptor < 0 || _wakeDescriptor < 0) {
                return false;
            }
        }
        // A post shows up as IN_CLOSE_WRITE; IN_MOVED_TO also reports a file renamed into the
        // directory.
        const int watch = ::inotify_add_watch(_inotifyDescriptor, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        if (watch < 0) {
            return false;
        }
        _watches[watch] = directory;
        // The thread starts with the first successful watch. Later watches join the same inotify
        // descriptor, so the thread need not be told about them.
        if (!_thread.joinable()) {
            _thread = DQStartThread("nt.notify", [this] { _run(); });
        }
        return true;
    }

    void _run()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            pollfd descriptors[2]{{_inotifyDescriptor, POLLIN, 0}, {_wakeDescriptor, POLLIN, 0}};
            if (::poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            // The wake descriptor is looked at first, so shutdown does not wait for pending events
            // to be delivered.
            if ((descriptors[1].revents & POLLIN) != 0) {
                return;
            }
            const ssize_t length = ::read(_inotifyDescriptor, buffer, sizeof buffer);
            if (length <= 0) {
                continue;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Records vary in length: a fixed header followed by `len` bytes of name. The
                // offset moves on before any `continue`, or a skipped event would be read again
                // forever.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) {
                    continue;
                }
                fs::path directory;
                {
                    std::lock_guard lock(_mutex);
                    const auto found = _watches.find(event->wd);
                    if (found == _watches.end()) {
                        continue;
                    }
                    directory = found->second;
                }
                // The kernel pads the name with NUL bytes; building the string from a pointer
                // stops at the first.
                _deliver(directory, std::string(event->name));
            }
        }
    }

    void _deliver(const fs::path& directory, const std::string& name)
    {
        // Matches are copied under the lock and handed over after it, so a handler run directly by
        // its executor can register or cancel without deadlocking.
        std::vector<std::pair<NTNotifyToken, std::shared_ptr<Registration>>> matching;
        {
            std::lock_guard lock(_mutex);
            for (const auto& [token, registration] : _registrations) {
                if (registration->name == name && registration->directory == directory) {
                    matching.emplace_back(token, registration);
                }
            }
        }
        for (const auto& [token, registration] : matching) {
            std::weak_ptr<Registration> weak = registration;
            const NTNotifyToken delivered = token;
            registration->queue->execute([this, weak, delivered] {
                const auto alive = weak.lock();
                // A cancel may come between queueing and running, so the registration is checked
                // again here. Holding `alive` keeps the handler's own storage valid even if it
                // cancels its token while running.
                if (!alive || !_isRegistered(delivered)) {
                    return;
                }
                alive->handler(delivered);
            });
        }
    }

    bool _isRegistered(NTNotifyToken token)
    {
        std::lock_guard lock(_mutex);
        return _registrations.contains(token);
    }

    std::mutex _mutex;
    std::map<NTNotifyToken, std::shared_ptr<Registration>> _registrations;
    std::map<int, fs::path> _watches;
    std::set<fs::path> _unwatched;
    NTNotifyToken _nextToken = 1;
    int _inotifyDescriptor = -1;
    int _wakeDescriptor = -1;
    DQThread _thread;
};

NotifyCenter& center()
{
    static NotifyCenter instance;
    return instance;
}

} // namespace

fs::path NTNotifyDirectory()
{
    const fs::path directory = SVRuntimeDirectory() / "notify";
    std::error_code error;
    // create_directories returns true only when it made the directory, so an existing one keeps
    // its permissions.
    if (fs::create_directories(directory, error)) {
        fs::permissions(directory, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return directory;
}

NTNotifyToken NTNotifyRegisterDispatch(
    const std::string& name, std::shared_ptr<BSExecutor> queue, NTNotifyHandler handler)
{
    if (!isValidName(name) || !queue || !handler) {
        return 0;
    }
    return center().add({name, NTNotifyDirectory(), std::move(queue), std::move(handler)});
}

void NTNotifyCancel(NTNotifyToken token) { center().remove(token); }

bool NTNotifyPost(const std::string& name)
{
    if (!isValidName(name)) {
        return false;
    }
    const fs::path directory = NTNotifyDirectory();
    // The file stays empty and is left in place; opening it again for the next post still produces
    // a close event. O_NOFOLLOW makes the open fail if the name is a symbolic link.
    const int descriptor
        = ::open((directory / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return false;
    }
    // Closing a file opened for writing is what the watchers see.
    ::close(descriptor);
    center().deliverLocallyIfUnwatched(directory, name);
    return true;
}
