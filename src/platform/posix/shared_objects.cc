// A named mapping is the POSIX shared memory object "/" + name. Windows removes a mapping when its last
// handle (or view) goes, whichever process held it; POSIX objects stay until unlinked. So every holder keeps a
// shared flock on its own open of the object, and whoever lets go of it last -- the one that can turn its
// lock into an exclusive one -- unlinks the name. An opener that finds it has opened an object unlinked in
// the meantime (no links left) opens the name again.
//
// Named events are kept in a registry of this process only: nothing here waits on or signals them, and the
// two programs that share the information block only need the event to exist while they hold it.
#include "platform/posix/shared_objects.h"

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ww::platform::posix {
namespace {

// One open of a shared memory object; alive while its handle or any view made from it is.
class Segment {
 public:
  Segment(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  ~Segment() {
    struct stat status {};
    if (!name_.empty() && ::flock(descriptor_, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor_, &status) == 0 &&
        status.st_nlink > 0) {
      ::shm_unlink(name_.c_str());
    }
    ::close(descriptor_);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;

  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_;
  std::string name_;  // empty for an unnamed mapping, which was unlinked as soon as it was made
};

struct MappingHandle {
  std::shared_ptr<Segment> segment;
};

struct View {
  std::shared_ptr<Segment> segment;
  size_t length;
};

struct ViewRegistry {
  std::mutex lock;
  std::map<void*, View> views;
};

ViewRegistry& Views() {
  static ViewRegistry* registry = new ViewRegistry;
  return *registry;
}

std::string ObjectName(const char* name) {
  std::string object = "/";
  for (const char* c = name; *c != '\0'; ++c) object.push_back(*c == '/' ? '_' : *c);
  return object;
}

// Opens (or creates) the object and takes a shared lock on it, retrying while the object it reached was
// unlinked by its last holder before the lock was granted.
int OpenLocked(const std::string& object) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int descriptor = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) return -1;
    int locked;
    do {
      locked = ::flock(descriptor, LOCK_SH);
    } while (locked != 0 && errno == EINTR);
    struct stat status {};
    if (locked != 0 || ::fstat(descriptor, &status) != 0) {
      ::close(descriptor);
      return -1;
    }
    if (status.st_nlink > 0) return descriptor;
    ::close(descriptor);
  }
  return -1;
}

int OpenUnnamed() {
  static std::mutex lock;
  static unsigned counter = 0;
  std::string object;
  {
    std::lock_guard<std::mutex> hold(lock);
    object = "/ww-unnamed-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  }
  const int descriptor = ::shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::shm_unlink(object.c_str());
  return descriptor;
}

struct Event {
  std::string name;  // empty: unnamed, not in the registry
  int holders = 1;   // guarded by EventRegistry::lock
};

struct EventRegistry {
  std::mutex lock;
  std::map<std::string, Event*> named;
};

EventRegistry& Events() {
  static EventRegistry* registry = new EventRegistry;
  return *registry;
}

// An event handle is its own small record, so that each open can be closed once, as a Windows handle can.
struct EventHandle {
  Event* event;
};

}  // namespace

Handle CreateNamedMapping(const char* name, uint32_t byteCount) {
  // A mapping backed by the paging file must have a size, as on Windows.
  if (byteCount == 0) return nullptr;
  const std::string object = name != nullptr ? ObjectName(name) : std::string();
  const int descriptor = name != nullptr ? OpenLocked(object) : OpenUnnamed();
  if (descriptor < 0) return nullptr;
  auto segment = std::make_shared<Segment>(descriptor, object);
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return nullptr;
  // New memory (a new object, or the part by which it grows) reads as zeros.
  if (static_cast<uint64_t>(status.st_size) < byteCount && ::ftruncate(descriptor, byteCount) != 0) {
    return nullptr;
  }
  return new MappingHandle{std::move(segment)};
}

void* MapView(Handle mapping) {
  if (mapping == nullptr) return nullptr;
  const std::shared_ptr<Segment>& segment = static_cast<MappingHandle*>(mapping)->segment;
  struct stat status {};
  if (::fstat(segment->Descriptor(), &status) != 0 || status.st_size <= 0) return nullptr;
  const size_t length = static_cast<size_t>(status.st_size);
  void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, segment->Descriptor(), 0);
  if (view == MAP_FAILED) return nullptr;
  ViewRegistry& registry = Views();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.views.emplace(view, View{segment, length});
  return view;
}

void UnmapView(void* view) {
  std::shared_ptr<Segment> segment;  // let go of outside the lock: it may unlink the object
  {
    ViewRegistry& registry = Views();
    std::lock_guard<std::mutex> hold(registry.lock);
    const auto found = registry.views.find(view);
    if (found == registry.views.end()) return;
    ::munmap(view, found->second.length);
    segment = std::move(found->second.segment);
    registry.views.erase(found);
  }
}

void CloseMapping(Handle mapping) { delete static_cast<MappingHandle*>(mapping); }

Handle CreateNamedEvent(const char* name) {
  EventRegistry& registry = Events();
  if (name == nullptr) return new EventHandle{new Event};
  std::lock_guard<std::mutex> hold(registry.lock);
  Event*& event = registry.named[name];
  if (event == nullptr) {
    event = new Event;
    event->name = name;
  } else {
    ++event->holders;
  }
  return new EventHandle{event};
}

void CloseEvent(Handle event) {
  if (event == nullptr) return;
  auto* handle = static_cast<EventHandle*>(event);
  Event* shared = handle->event;
  delete handle;
  EventRegistry& registry = Events();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (--shared->holders > 0) return;
  if (!shared->name.empty()) registry.named.erase(shared->name);
  delete shared;
}

}  // namespace ww::platform::posix
