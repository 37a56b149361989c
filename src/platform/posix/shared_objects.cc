// A named mapping is the POSIX shared memory object of its name in the process's namespace (see
// shared_objects.h). Windows removes a mapping when its last handle (or view) goes, whichever process held
// it; POSIX objects stay until unlinked. So every holder keeps a shared flock on its own open of the object,
// and whoever lets go of it last -- the one that can turn its lock into an exclusive one -- unlinks the name.
// An opener that finds it has opened an object unlinked in the meantime (no links left) opens the name again.
//
// Handles, views and event names come from `new (std::nothrow)` and object names are built in fixed buffers,
// so a call that runs out of memory fails with ENOMEM before it has changed anything.
//
// Named events are kept in a registry of this process only: nothing here waits on or signals them, and the
// two programs that share the information block only need the event to exist while they hold it.
#include "platform/posix/shared_objects.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/short_of_memory.h"

namespace ww::platform::posix {
namespace {

// "/" and a name the system takes (NAME_MAX), terminated.
constexpr size_t kObjectNameRoom = NAME_MAX + 2;

// One open of a shared memory object; a mapping handle points to one. Alive while its handle or any view
// made from it is.
struct Segment {
  int descriptor = -1;
  char name[kObjectNameRoom] = {};  // empty for an unnamed mapping, which was unlinked as soon as it was made
  std::atomic<int> references{1};   // the handle's, and one for each view
};

// Gives up one reference; the last one closes the object, and unlinks its name when no other holder is left.
void LetGo(Segment* segment) {
  if (segment->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const int error = errno;  // the caller's failure, if any, is still the one to report
  if (segment->descriptor >= 0) {
    struct stat status {};
    if (segment->name[0] != '\0' && ::flock(segment->descriptor, LOCK_EX | LOCK_NB) == 0 &&
        ::fstat(segment->descriptor, &status) == 0 && status.st_nlink > 0) {
      ::shm_unlink(segment->name);
    }
    ::close(segment->descriptor);
  }
  delete segment;
  errno = error;
}

struct View {
  void* address;
  size_t length;
  Segment* segment;
  View* next;
};

struct ViewRegistry {
  std::mutex lock;
  View* first = nullptr;
};

// The room `name` takes in namespace `space`: space + "." + name, or the name alone.
size_t QualifiedLength(const char* space, const char* name) {
  const size_t spaceLength = space != nullptr ? std::strlen(space) : 0;
  return (spaceLength > 0 ? spaceLength + 1 : 0) + std::strlen(name);
}

// Writes `name` in namespace `space` to `to`, which has room for QualifiedLength() and a terminator.
void Qualify(const char* space, const char* name, char* to) {
  if (space != nullptr && space[0] != '\0') {
    const size_t length = std::strlen(space);
    std::memcpy(to, space, length);
    to[length] = '.';
    to += length + 1;
  }
  std::strcpy(to, name);
}

// "/" + `name` in namespace `space`, with '/' (which POSIX names may not hold past their first character)
// as '_'.
bool ObjectName(const char* space, const char* name, char (&object)[kObjectNameRoom]) {
  if (QualifiedLength(space, name) + 2 > sizeof object) {
    errno = ENAMETOOLONG;
    return false;
  }
  object[0] = '/';
  Qualify(space, name, object + 1);
  for (char* c = object + 1; *c != '\0'; ++c) {
    if (*c == '/') *c = '_';
  }
  return true;
}

// Opens (or creates) the object and takes a shared lock on it, retrying while the object it reached was
// unlinked by its last holder before the lock was granted.
int OpenLocked(const char* object) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int descriptor = ::shm_open(object, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
  static std::atomic<unsigned> counter{0};
  char object[kObjectNameRoom];
  std::snprintf(object, sizeof object, "/ww-unnamed-%ld-%u", static_cast<long>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed) + 1);
  const int descriptor = ::shm_open(object, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (descriptor >= 0) ::shm_unlink(object);
  return descriptor;
}

struct Event {
  ~Event() { delete[] name; }
  char* name = nullptr;  // null: unnamed, not in the registry
  int holders = 1;       // guarded by EventRegistry::lock
  Event* next = nullptr;  // the next named one, guarded by EventRegistry::lock
};

struct EventRegistry {
  std::mutex lock;
  Event* first = nullptr;  // the named events
};

// An event handle is its own small record, so that each open can be closed once, as a Windows handle can.
struct EventHandle {
  Event* event;
};

// A new event named as `name` in namespace `space`, or unnamed for a null name.
Event* NewEvent(const char* space, const char* name) {
  auto* event = new (std::nothrow) Event;
  if (event == nullptr || name == nullptr) return event;
  event->name = new (std::nothrow) char[QualifiedLength(space, name) + 1];
  if (event->name == nullptr) {
    delete event;
    return nullptr;
  }
  Qualify(space, name, event->name);
  return event;
}

// Whether `qualified` is `name` in namespace `space`.
bool IsNamed(const char* qualified, const char* space, const char* name) {
  if (space != nullptr && space[0] != '\0') {
    const size_t length = std::strlen(space);
    if (std::strncmp(qualified, space, length) != 0 || qualified[length] != '.') return false;
    qualified += length + 1;
  }
  return std::strcmp(qualified, name) == 0;
}

// The variable as it was when first asked for, cut at NAME_MAX characters: a namespace that long leaves no
// room for any object name, so every named mapping in it still fails as too long.
struct Namespace {
  Namespace() {
    const char* value = std::getenv("WW_OBJECT_NAMESPACE");
    if (value != nullptr) std::snprintf(text, sizeof text, "%s", value);
  }
  char text[NAME_MAX + 1] = {};
};

// `event` for a new handle, or null (errno ENOMEM) when not even that small record could be had.
Handle NewEventHandle(Event* event) {
  auto* handle = event != nullptr ? new (std::nothrow) EventHandle{event} : nullptr;
  if (handle == nullptr) errno = ENOMEM;
  return handle;
}

}  // namespace

const char* ObjectNamespace() { return Immortal<Namespace>().text; }

Handle CreateNamedMapping(const char* space, const char* name, uint32_t byteCount) {
  // A mapping backed by the paging file must have a size, as on Windows.
  if (byteCount == 0) return nullptr;
  auto* segment = new (std::nothrow) Segment;
  if (segment == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  if (name != nullptr && !ObjectName(space, name, segment->name)) {
    LetGo(segment);
    return nullptr;
  }
  segment->descriptor = name != nullptr ? OpenLocked(segment->name) : OpenUnnamed();
  struct stat status {};
  // New memory (a new object, or the part by which it grows) reads as zeros.
  if (segment->descriptor < 0 || ::fstat(segment->descriptor, &status) != 0 ||
      (static_cast<uint64_t>(status.st_size) < byteCount && ::ftruncate(segment->descriptor, byteCount) != 0)) {
    LetGo(segment);
    return nullptr;
  }
  return segment;
}

void* MapView(Handle mapping) {
  if (mapping == nullptr) return nullptr;
  auto* segment = static_cast<Segment*>(mapping);
  struct stat status {};
  if (::fstat(segment->descriptor, &status) != 0 || status.st_size <= 0) return nullptr;
  auto* view = new (std::nothrow) View{nullptr, static_cast<size_t>(status.st_size), segment, nullptr};
  if (view == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  view->address = ::mmap(nullptr, view->length, PROT_READ | PROT_WRITE, MAP_SHARED, segment->descriptor, 0);
  if (view->address == MAP_FAILED) {
    delete view;
    return nullptr;
  }
  segment->references.fetch_add(1, std::memory_order_relaxed);
  ViewRegistry& registry = Immortal<ViewRegistry>();
  std::lock_guard<std::mutex> hold(registry.lock);
  view->next = registry.first;
  registry.first = view;
  return view->address;
}

void UnmapView(void* address) {
  View* view = nullptr;
  {
    ViewRegistry& registry = Immortal<ViewRegistry>();
    std::lock_guard<std::mutex> hold(registry.lock);
    View** link = &registry.first;
    while (*link != nullptr && (*link)->address != address) link = &(*link)->next;
    if (*link == nullptr) return;
    view = *link;
    *link = view->next;
  }
  ::munmap(view->address, view->length);
  // Let go of outside the lock: it may unlink the object.
  LetGo(view->segment);
  delete view;
}

void CloseMapping(Handle mapping) {
  if (mapping != nullptr) LetGo(static_cast<Segment*>(mapping));
}

Handle CreateNamedEvent(const char* space, const char* name) {
  if (name == nullptr) {
    Event* const event = NewEvent(space, nullptr);
    const Handle handle = NewEventHandle(event);
    if (handle == nullptr) delete event;
    return handle;
  }
  EventRegistry& registry = Immortal<EventRegistry>();
  std::lock_guard<std::mutex> hold(registry.lock);
  Event* event = registry.first;
  while (event != nullptr && !IsNamed(event->name, space, name)) event = event->next;
  if (event != nullptr) {
    const Handle handle = NewEventHandle(event);
    if (handle != nullptr) ++event->holders;
    return handle;
  }
  event = NewEvent(space, name);
  const Handle handle = NewEventHandle(event);
  if (handle == nullptr) {
    delete event;
    return nullptr;
  }
  event->next = registry.first;
  registry.first = event;
  return handle;
}

void CloseEvent(Handle event) {
  if (event == nullptr) return;
  auto* handle = static_cast<EventHandle*>(event);
  Event* shared = handle->event;
  delete handle;
  EventRegistry& registry = Immortal<EventRegistry>();
  std::lock_guard<std::mutex> hold(registry.lock);
  if (--shared->holders > 0) return;
  if (shared->name != nullptr) {
    Event** link = &registry.first;
    while (*link != shared) link = &(*link)->next;
    *link = shared->next;
  }
  delete shared;
}

}  // namespace ww::platform::posix
