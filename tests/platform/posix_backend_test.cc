// What only the POSIX backend shows: its path conversion, the bytes of the profile files it edits, the
// console that plays the user without a terminal, shared memory between two processes, and the namespace
// that keeps one run's named objects from another's.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/code_page.h"
#include "platform/posix/console_user.h"
#include "platform/posix/native_path.h"
#include "platform/posix/shared_objects.h"
#include "support/call_results.h"
#include "support/case_name.h"
#include "support/temp_dir.h"
#include "support/unique_name.h"
#include "support/wait_until.h"

namespace ww::platform {
namespace {

// The way back from NativePath. ToPluginPath rewrites the characters where they lie, so the
// parameter is a copy of the caller's path. An empty path is fine: its first character is then the
// terminating null.
std::string PluginForm(std::string nativePath) {
  posix::ToPluginPath(&nativePath[0]);
  return nativePath;
}

// Each row is checked in both directions, so the two forms must be exact images of each other.
struct SeparatorCase {
  const char* name;
  const char* plugin;
  const char* native;
};

void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PosixPathForms : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(PosixPathForms, OnlySeparatorsChange) {
  const SeparatorCase& c = GetParam();
  EXPECT_STREQ(posix::NativePath(c.plugin).c_str(), c.native);
  EXPECT_EQ(PluginForm(c.native), c.plugin);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PosixPathForms,
    ::testing::Values(SeparatorCase{"full", "\\tmp\\rec\\a.wav", "/tmp/rec/a.wav"}, SeparatorCase{"root", "\\", "/"},
                      SeparatorCase{"relative", "relative\\x", "relative/x"}, SeparatorCase{"drive", "C:\\x", "C:/x"},
                      SeparatorCase{"no separators", "no separators", "no separators"}, SeparatorCase{"empty", "", ""}),
    test::NameOfCase());

TEST(PosixPaths, NoPathIsTheEmptyOne) { EXPECT_STREQ(posix::NativePath(nullptr).c_str(), ""); }

// The system takes no path longer than its room, so none is converted: the call that wanted it fails as the
// system would fail it.
TEST(PosixPaths, APathLongerThanTheSystemTakesIsRefusedAsTooLong) {
  // The room counts the terminating null, so kPathRoom - 1 characters are the longest path that
  // fits. The separator put in front below makes it kPathRoom characters, one too many.
  const std::string fits(posix::kPathRoom - 1, 'a');
  EXPECT_TRUE(posix::NativePath(fits.c_str()).Ok());
  const std::string tooLong = "\\" + fits;
  // Cleared first, so that an ENAMETOOLONG found below comes from this conversion and not from an
  // earlier call.
  errno = 0;
  const posix::NativePath refused(tooLong.c_str());
  EXPECT_FALSE(refused.Ok());
  EXPECT_EQ(errno, ENAMETOOLONG);
  // A refused path reads as empty, not as its first part, which could name some other file.
  EXPECT_STREQ(refused.c_str(), "");
  // The same refusal seen through the backend: no handle is made, and the reason is still there
  // for LastError.
  EXPECT_EQ(test::CreatedFile(Backend(), tooLong.c_str()), nullptr);
  EXPECT_EQ(Backend().LastError(), static_cast<uint32_t>(ENAMETOOLONG));
}

// The stand-in is single-byte until a test gives it a code page's lead bytes; then the second byte of a
// character stays as it is on this system too, '\' or not.
TEST(PosixCodePage, LeadBytesAreTheOnesSetAndTheirSecondBytesNoSeparators) {
  EXPECT_FALSE(Backend().IsLeadByte(0x83));
  // Both ends of a range belong to it: 0x81 and 0x9F are lead bytes, while their neighbours 0x80
  // and 0xA0 are not. The loops below try these borders.
  const posix::ByteRange shiftJis[] = {{0x81, 0x9F}, {0xE0, 0xFC}};
  posix::SetLeadByteRanges(shiftJis, 2);
  // The ranges hold for the whole process, so they are taken back even when an ASSERT leaves the
  // test early; otherwise later tests would convert paths with them. Declared after the array,
  // this is destroyed before it.
  struct SingleByteAgain {
    ~SingleByteAgain() { posix::SetLeadByteRanges(nullptr, 0); }
  } singleByteAgain;
  for (const uint8_t lead : {0x81, 0x95, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(Backend().IsLeadByte(lead)) << int{lead};
  for (const uint8_t other : {0x00, 0x5C, 0x7C, 0x80, 0xA0, 0xDF, 0xFD}) {
    EXPECT_FALSE(Backend().IsLeadByte(other)) << int{other};
  }

  // 表 (95 5C) as a folder and ソ (83 5C) as the file in it; a lead byte at the end has nothing to pair.
  EXPECT_STREQ(posix::NativePath("\\tmp\\\x95\x5c\\\x83\x5c.wav").c_str(), "/tmp/\x95\x5c/\x83\x5c.wav");
  EXPECT_STREQ(posix::NativePath("\\tmp\\\x95").c_str(), "/tmp/\x95");
  test::TempDir dir;
  // Made with the raw bytes, past the conversion under test: the backend finds this folder only if
  // it left the 5C in the name alone.
  ASSERT_EQ(::mkdir(dir.NativePath("\x95\x5c").c_str(), 0700), 0);
  const Handle file = test::CreatedFile(Backend(), (dir.PluginPath() + "\x95\x5c\\\x83\x5c.wav").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(Backend().CloseFile(file));
  // Looked up by its native bytes as well, so a file created under a wrongly converted name would
  // be missed here.
  std::ifstream inside(dir.NativePath("\x95\x5c/\x83\x5c.wav"));
  EXPECT_TRUE(inside.good());
  // The file goes before its folder, since rmdir takes only an empty one.
  EXPECT_EQ(::unlink(dir.NativePath("\x95\x5c/\x83\x5c.wav").c_str()), 0);
  EXPECT_EQ(::rmdir(dir.NativePath("\x95\x5c").c_str()), 0);
}

// Runs `body` with the current directory set to `directory`, and puts the old one back.
template <typename Body>
void InDirectory(const std::string& directory, Body body) {
  // The current directory belongs to the whole process. An ASSERT inside `body` returns only from
  // `body`, so the way back is still taken; an exception would skip it.
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof(old)), nullptr);
  ASSERT_EQ(::chdir(directory.c_str()), 0);
  body();
  ASSERT_EQ(::chdir(old), 0);
}

struct RefusedCreationCase {
  const char* name;
  const char* inFolder;  // the path below the test's folder, which holds "sub.marker" and a held "held.wav"
  uint32_t error;
  const char* text;
};

void PrintTo(const RefusedCreationCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class PosixCreationErrors : public ::testing::TestWithParam<RefusedCreationCase> {};

// The errors are errno's, in the C library's words.
TEST_P(PosixCreationErrors, GiveErrnoAndItsText) {
  const RefusedCreationCase& c = GetParam();
  test::TempDir folder;
  std::ofstream(folder.NativePath("sub.marker")) << "x";
  // Kept open until the end of the test: the row for "held.wav" is refused only while this handle
  // is still writing the file.
  Handle holder = test::CreatedFile(Backend(), (folder.PluginPath() + "held.wav").c_str());
  ASSERT_NE(holder, nullptr);
  // Starts as a value that is not null, so that the null expected below shows that the failed call
  // cleared it.
  Handle file = &file;
  // PluginPath ends in a separator, so an empty `inFolder` names the folder itself, which is the
  // EISDIR row.
  const CallResult made = Backend().CreateFileForWriting((folder.PluginPath() + c.inFolder).c_str(), &file);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(made.code(), c.error);
  // Asked before DescribeError or any other backend call could put another error in its place.
  EXPECT_EQ(Backend().LastError(), c.error);
  char text[256];
  // The length returned leaves out the terminating null.
  EXPECT_EQ(Backend().DescribeError(c.error, text, sizeof text), std::strlen(c.text));
  EXPECT_STREQ(text, c.text);
  EXPECT_TRUE(Backend().CloseFile(holder));
}

// Linux gives EWOULDBLOCK and EAGAIN one value, which is why a held file is described as a
// resource that is temporarily unavailable.
INSTANTIATE_TEST_SUITE_P(
    Refusals, PosixCreationErrors,
    ::testing::Values(
        RefusedCreationCase{"MissingFolder", "missing\\a.wav", ENOENT, "No such file or directory"},
        RefusedCreationCase{"TheFolderItself", "", EISDIR, "Is a directory"},
        RefusedCreationCase{"AFileUsedAsAFolder", "sub.marker\\a.wav", ENOTDIR, "Not a directory"},
        RefusedCreationCase{"AFileAnotherHandleWrites", "held.wav", EWOULDBLOCK, "Resource temporarily unavailable"}),
    [](const ::testing::TestParamInfo<RefusedCreationCase>& info) { return std::string(info.param.name); });

TEST(PosixErrors, ADebugLineGoesToStandardErrorWhole) {
  ::testing::internal::CaptureStderr();
  // The backend ends each line itself: two calls without line breaks give two lines.
  Backend().WriteDebugLine("WaveWriter: a line");
  Backend().WriteDebugLine("and the next");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "WaveWriter: a line\nand the next\n");
}

TEST(PosixCurrentDirectory, RootIsOneSeparatorAndFoldersHaveNoTrailingOne) {
  char buffer[4096];
  // The root keeps its only character, so the length is 1. For other folders a separator at the
  // end would be one too many.
  InDirectory("/", [&] {
    EXPECT_EQ(Backend().GetCurrentDirectory(buffer, sizeof(buffer)), 1u);
    EXPECT_STREQ(buffer, "\\");
  });
  test::TempDir folder;
  // NativePath("") ends in a slash, which is taken off because the directory reported has none.
  std::string native = folder.NativePath("");
  native.pop_back();
  // The system reports the current directory with its symbolic links resolved. If the temporary
  // folder is reached through a link, its own path would differ from the one reported.
  char resolved[4096];
  ASSERT_NE(::realpath(native.c_str(), resolved), nullptr);
  InDirectory(native, [&] {
    EXPECT_EQ(Backend().GetCurrentDirectory(buffer, sizeof(buffer)), std::strlen(resolved));
    EXPECT_EQ(std::string(buffer), PluginForm(resolved));
  });
}

// Passes the bytes on unchanged, so that "\r\n" and "\n" stay different in the comparisons.
std::string ReadRaw(const test::TempDir& folder, const std::string& name) {
  const std::vector<uint8_t> bytes = folder.Read(name);
  return std::string(bytes.begin(), bytes.end());
}

struct EditCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* after;
};

class PosixProfileEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(PosixProfileEditTest, ChangesOnlyWhatTheWriteNeeds) {
  const EditCase& c = GetParam();
  test::TempDir folder;
  // The temporary stream closes at the end of this statement, so the content is in the file before
  // the backend edits it. An empty `before` still makes a file, of no bytes; only nullptr makes
  // none.
  if (c.before != nullptr) std::ofstream(folder.NativePath("a.ini"), std::ios::binary) << c.before;
  ASSERT_TRUE(Backend().WriteProfileString("WaveWriterOutput", "TargetDirectory", "\\rec\\",
                                           (folder.PluginPath() + "a.ini").c_str()));
  EXPECT_EQ(ReadRaw(folder, "a.ini"), c.after);
}

// The rows fix these rules. New lines take the file's kind of break, or "\r\n" where it has none
// yet. A replaced line loses its indentation and the spaces around '=', while its neighbours keep
// theirs. A new key joins the last line with content in its section: after "A=1", a blank line and
// "[Later]", it goes directly below "A=1".
INSTANTIATE_TEST_SUITE_P(
    Edits, PosixProfileEditTest,
    ::testing::Values(
        EditCase{"NewFileGetsWindowsLineBreaks", nullptr, "[WaveWriterOutput]\r\nTargetDirectory=\\rec\\\r\n"},
        EditCase{"ReplacedLineOnly",
                 ";c\r\n[WaveWriterOutput]\r\n  TargetDirectory = \\old\\ \r\n x = 1 \r\n",
                 ";c\r\n[WaveWriterOutput]\r\nTargetDirectory=\\rec\\\r\n x = 1 \r\n"},
        EditCase{"BareBreaksKept", "[Other]\nA=1\n", "[Other]\nA=1\n[WaveWriterOutput]\nTargetDirectory=\\rec\\\n"},
        EditCase{"AddedAfterTheSectionsLastLineBeforeBlankLines",
                 "[WaveWriterOutput]\r\nA=1\r\n\r\n[Later]\r\nB=2\r\n",
                 "[WaveWriterOutput]\r\nA=1\r\nTargetDirectory=\\rec\\\r\n\r\n[Later]\r\nB=2\r\n"},
        EditCase{"FileWithoutFinalBreakGetsOne", "[Other]\r\nA=1",
                 "[Other]\r\nA=1\r\n[WaveWriterOutput]\r\nTargetDirectory=\\rec\\\r\n"},
        EditCase{"SectionHeaderAsLastLine", "[WaveWriterOutput]",
                 "[WaveWriterOutput]\r\nTargetDirectory=\\rec\\\r\n"},
        EditCase{"EmptyFile", "", "[WaveWriterOutput]\r\nTargetDirectory=\\rec\\\r\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(PosixProfile, UnreadableFileFailsTheWriteAndGivesTheFallback) {
  test::TempDir folder;
  // A folder where the file should be: it can be neither read nor written as a file.
  ASSERT_EQ(::mkdir(folder.NativePath("a.ini").c_str(), 0755), 0);
  const std::string file = folder.PluginPath() + "a.ini";
  EXPECT_FALSE(Backend().WriteProfileString("S", "K", "v", file.c_str()));
  char out[16];
  // The result is the length of "fb" without its null: an unreadable file counts as one that lacks
  // the key.
  EXPECT_EQ(Backend().ReadProfileString("S", "K", "fb", out, sizeof(out), file.c_str()), 2u);
  EXPECT_STREQ(out, "fb");
}

// Runs `body` with stdin reading /dev/null and stderr going to a file; returns what was printed.
template <typename Body>
std::string WithoutTerminal(const test::TempDir& folder, Body body) {
  // Anything still buffered belongs to the real stderr and must not end up in the file.
  std::fflush(stderr);
  // The duplicates keep the real streams open while descriptors 0 and 2 point elsewhere; they are
  // what is put back afterwards.
  const int savedIn = ::dup(STDIN_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  // Reading from here gives end of file at once, so a question to the user gets no answer instead
  // of waiting for one.
  const int null = ::open("/dev/null", O_RDONLY);
  const int log = ::open(folder.NativePath("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, STDIN_FILENO);
  ::dup2(log, STDERR_FILENO);
  // Must return normally: an exception would leave the process with its streams exchanged.
  body();
  // Flushed before stderr is put back, or the last of the text would miss the file.
  std::fflush(stderr);
  ::dup2(savedIn, STDIN_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  for (int fd : {savedIn, savedErr, null, log}) ::close(fd);
  return ReadRaw(folder, "stderr.txt");
}

TEST(PosixConsole, WithoutATerminalEachDialogTakesItsSafeWayOut) {
  test::TempDir folder;
  // The results start at -1, which is none of the expected answers, so a call that was not made
  // cannot pass for one that was.
  int32_t okOnly = -1;
  int32_t okCancel = -1;
  int32_t browsed = -1;
  char path[64] = "untouched";
  const std::string printed = WithoutTerminal(folder, [&] {
    // No hook is installed: the backend's default user is the console.
    okOnly = Backend().ShowMessageBox(nullptr, "Only OK here", "Caption One", kMbOk | kMbIconError);
    okCancel = Backend().ShowMessageBox(nullptr, "OK or Cancel", "Caption Two", kMbOkCancel | kMbIconWarning);
    browsed = Backend().BrowseForFolder(nullptr, "Pick one", path, sizeof(path)) ? 1 : 0;
  });
  EXPECT_EQ(okOnly, kIdOk);
  // Cancel is the answer wherever it is offered; a box with only OK can end in nothing else.
  EXPECT_EQ(okCancel, kIdCancel);
  EXPECT_EQ(browsed, 0);
  EXPECT_STREQ(path, "untouched");
  // The dialogs still show their text although nobody can answer, so the user's log tells what was
  // asked.
  for (const char* shown : {"Only OK here", "Caption One", "OK or Cancel", "Caption Two", "Pick one"}) {
    EXPECT_NE(printed.find(shown), std::string::npos) << shown << " not in:\n" << printed;
  }
}

// Waits for one byte from `fd` for at most 20 s.
bool ReadByte(int fd, char* byte) {
  // False after the timeout, on an error, and at the end of the pipe, where poll reports it ready
  // but read gives 0 bytes. Callers use that last case to notice that the writer has gone.
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 20000) == 1 && ::read(fd, byte, 1) == 1;
}

// The child's side: opens the block by name, checks the parent's mark, leaves its own, and reports.
[[noreturn]] void ChildOpensAndAnswers(const std::string& name, int reply) {
  // Counts as failed until the parent's mark is seen. The function leaves through _exit, so the
  // forked copy neither returns into the test runner nor flushes output buffers it inherited.
  int status = 1;
  // Opened anew by name, although fork also passed on the parent's view: what is tested is that
  // the name leads to the same memory.
  Handle mapping = Backend().CreateNamedMapping(name.c_str(), 1317);
  auto* view = mapping != nullptr ? static_cast<uint8_t*>(Backend().MapView(mapping)) : nullptr;
  if (view != nullptr && view[10] == 0xA5) {
    view[11] = 0x5A;
    status = 0;
  }
  // '0' for success and '1' for failure.
  const char byte = static_cast<char>('0' + status);
  if (::write(reply, &byte, 1) != 1) status = 1;
  if (view != nullptr) Backend().UnmapView(view);
  if (mapping != nullptr) Backend().CloseMapping(mapping);
  ::_exit(status);
}

// The file of the shared memory object `name` in namespace `space`.
std::string ObjectFile(const std::string& space, const std::string& name) {
  // An empty namespace adds no dot: "Block" is /dev/shm/Block, and in "ww-run-1" it is
  // /dev/shm/ww-run-1.Block. A slash in the namespace is not converted here.
  return "/dev/shm/" + (space.empty() ? name : space + "." + name);
}

TEST(PosixSharedMemory, TwoProcessesShareTheBlockAndTheLastCloseRemovesIt) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestProcesses");
  Handle mapping = Backend().CreateNamedMapping(name.c_str(), 1317);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<uint8_t*>(Backend().MapView(mapping));
  ASSERT_NE(view, nullptr);
  // Written before the fork, so it is there whenever the child looks.
  view[10] = 0xA5;

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    ChildOpensAndAnswers(name, pipeFds[1]);
  }
  ::close(pipeFds[1]);
  // The parent's copy of the write end is closed by now. A child that dies without a report
  // therefore gives end of file at once, not after 20 s.
  char byte = 0;
  EXPECT_TRUE(ReadByte(pipeFds[0], &byte));
  EXPECT_EQ(byte, '0') << "the child did not find the parent's mark";
  ::close(pipeFds[0]);
  int status = -1;
  // The child closes its view and handle before it exits, so everything from here on happens after
  // its close.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(view[11], 0x5A) << "the child's mark did not reach the parent";

  // The child's close left the block to the parent; the parent's close is the last one.
  Handle again = Backend().CreateNamedMapping(name.c_str(), 1317);
  ASSERT_NE(again, nullptr);
  auto* second = static_cast<uint8_t*>(Backend().MapView(again));
  ASSERT_NE(second, nullptr);
  // A block made anew under this name would not hold the mark, so this shows that the child's
  // close removed nothing.
  EXPECT_EQ(second[10], 0xA5);
  Backend().UnmapView(second);
  Backend().CloseMapping(again);
  // The view has to go as well as the handle, because a view alone keeps the block alive.
  Backend().UnmapView(view);
  Backend().CloseMapping(mapping);
  const std::string object = ObjectFile(posix::ObjectNamespace(), name);
  EXPECT_NE(::access(object.c_str(), F_OK), 0) << object << " is left behind";
}

TEST(PosixSharedMemory, AViewKeepsTheBlockAfterItsHandleIsClosed) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestView");
  Handle mapping = Backend().CreateNamedMapping(name.c_str(), 64);
  ASSERT_NE(mapping, nullptr);
  auto* view = static_cast<uint8_t*>(Backend().MapView(mapping));
  ASSERT_NE(view, nullptr);
  // The only handle is closed while the view is still in use; from here the view alone holds the
  // block.
  Backend().CloseMapping(mapping);
  view[3] = 9;
  Handle again = Backend().CreateNamedMapping(name.c_str(), 64);
  ASSERT_NE(again, nullptr);
  auto* second = static_cast<uint8_t*>(Backend().MapView(again));
  ASSERT_NE(second, nullptr);
  // The 9 was written after the close, so finding it here means the name still led to the same
  // block.
  EXPECT_EQ(second[3], 9);
  Backend().UnmapView(view);
  Backend().UnmapView(second);
  Backend().CloseMapping(again);
}

TEST(PosixSharedMemory, AnOpenOfALargerSizeGrowsTheBlockWithZeros) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestGrow");
  Handle small = Backend().CreateNamedMapping(name.c_str(), 16);
  ASSERT_NE(small, nullptr);
  auto* a = static_cast<uint8_t*>(Backend().MapView(small));
  ASSERT_NE(a, nullptr);
  // Fills the whole of the small block, so byte 15 is the last old byte and byte 16 the first that
  // must be zero.
  std::memset(a, 0x77, 16);
  Handle large = Backend().CreateNamedMapping(name.c_str(), 8192);
  ASSERT_NE(large, nullptr);
  auto* b = static_cast<uint8_t*>(Backend().MapView(large));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b[15], 0x77);
  // ASSERT stops at the first wrong byte instead of reporting up to 8176 of them.
  for (size_t i = 16; i < 8192; ++i) ASSERT_EQ(b[i], 0) << i;
  Backend().UnmapView(a);
  Backend().UnmapView(b);
  Backend().CloseMapping(small);
  Backend().CloseMapping(large);
}

struct NamespaceCase {
  const char* name;
  const char* space;
  const char* filePrefix;  // what the object's file in /dev/shm starts with, before the name
};

class PosixObjectNamespaceTest : public ::testing::TestWithParam<NamespaceCase> {};

TEST_P(PosixObjectNamespaceTest, AMappingIsTheObjectOfItsNamespaceWhileItIsOpen) {
  const NamespaceCase& c = GetParam();
  const std::string name = test::ProcessUniqueName("WaveWriterTestSpace");
  const std::string file = std::string("/dev/shm/") + c.filePrefix + name;
  // Calls the POSIX functions directly, because the backend's own call takes no namespace.
  Handle mapping = posix::CreateNamedMapping(c.space, name.c_str(), 64);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(::access(file.c_str(), F_OK), 0) << file << " was not made";
  posix::CloseMapping(mapping);
  EXPECT_NE(::access(file.c_str(), F_OK), 0) << file << " is left behind";
}

// A null namespace and an empty one both leave the bare name. A slash would name a folder below
// /dev/shm, so it becomes '_': "a/b" gives "a_b." before the name.
INSTANTIATE_TEST_SUITE_P(Spaces, PosixObjectNamespaceTest,
                         ::testing::Values(NamespaceCase{"No namespace", nullptr, ""},
                                           NamespaceCase{"Empty namespace", "", ""},
                                           NamespaceCase{"Namespace of a run", "ww-run-1", "ww-run-1."},
                                           NamespaceCase{"Slash in the namespace", "a/b", "a_b."}),
                         test::NameOfCase());

TEST(PosixObjectNamespace, OneNameInTwoNamespacesIsTwoBlocks) {
  const std::string name = test::ProcessUniqueName("WaveWriterTestSpaces");
  const char* const spaces[] = {"ww-run-a", "ww-run-b", ""};
  Handle mappings[3] = {};
  uint8_t* views[3] = {};
  for (int i = 0; i < 3; ++i) {
    mappings[i] = posix::CreateNamedMapping(spaces[i], name.c_str(), 64);
    ASSERT_NE(mappings[i], nullptr) << spaces[i];
    views[i] = static_cast<uint8_t*>(posix::MapView(mappings[i]));
    ASSERT_NE(views[i], nullptr) << spaces[i];
  }
  // Each view writes at a place of its own, bytes 1, 2 and 3, so a stray 0x40 tells which
  // namespace it came from.
  for (int i = 0; i < 3; ++i) views[i][i + 1] = 0x40;
  // Within one namespace the name still finds its block.
  Handle again = posix::CreateNamedMapping(spaces[0], name.c_str(), 64);
  ASSERT_NE(again, nullptr);
  auto* same = static_cast<uint8_t*>(posix::MapView(again));
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same[1], 0x40);
  for (int i = 0; i < 3; ++i) {
    // View 0, for example, must show 0 at bytes 2 and 3, where the other two wrote; its own byte 1
    // is skipped.
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      EXPECT_EQ(views[i][j + 1], 0) << "'" << spaces[j] << "' wrote into '" << spaces[i] << "'";
    }
  }
  posix::UnmapView(same);
  posix::CloseMapping(again);
  for (int i = 0; i < 3; ++i) {
    posix::UnmapView(views[i]);
    posix::CloseMapping(mappings[i]);
  }
}

TEST(PosixObjectNamespace, ANamespaceThatLeavesNoRoomForTheNameIsRefused) {
  // The namespace alone fills a file name, so the dot and "Block" are 6 characters too many.
  // Cutting the name short instead could make different names share one block.
  const std::string longSpace(NAME_MAX, 's');
  errno = 0;
  EXPECT_EQ(posix::CreateNamedMapping(longSpace.c_str(), "Block", 64), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// Run in this process with the namespace its runner gave, and again by the next test in programs started
// with another one or none.
TEST(PosixObjectNamespace, TheBackendPutsObjectsInTheNamespaceOfTheEnvironment) {
  // An unset variable and an empty one mean the same: no namespace.
  const char* value = std::getenv("WW_OBJECT_NAMESPACE");
  const std::string space = value != nullptr ? value : "";
  EXPECT_EQ(posix::ObjectNamespace(), space);
  const std::string name = test::ProcessUniqueName("WaveWriterTestEnvironment");
  const std::string file = ObjectFile(space, name);
  Handle mapping = Backend().CreateNamedMapping(name.c_str(), 64);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(::access(file.c_str(), F_OK), 0) << file << " was not made";
  Backend().CloseMapping(mapping);
}

struct ProgramNamespaceCase {
  const char* name;
  const char* space;  // nullptr: the variable is unset
};

class PosixProgramNamespaceTest : public ::testing::TestWithParam<ProgramNamespaceCase> {};

// Runs this test program's check of the namespace as a new process with `space` as its variable, and returns
// what it printed, or "" when it did not end with success.
std::string RunNamespaceCheck(const char* space) {
  std::vector<std::string> environment;
  // The 20 characters compared include the '=', so a variable whose name merely begins the same
  // way is passed on. The inherited entry is dropped even when a new one follows, so the program
  // never sees two.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "WW_OBJECT_NAMESPACE=", 20) != 0) environment.emplace_back(*entry);
  }
  if (space != nullptr) environment.push_back(std::string("WW_OBJECT_NAMESPACE=") + space);
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must not grow or change from here
  // until execve.
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  // Must match the suite and name of the test above. After a renaming it would select nothing, and
  // the caller's search for "1 test." would fail.
  std::string filter = "--gtest_filter=PosixObjectNamespace.TheBackendPutsObjectsInTheNamespaceOfTheEnvironment";
  // On Linux this names the running program itself, wherever it lies and however it was started.
  std::string program = "/proc/self/exe";
  // All arguments are built before the fork, which leaves the child only dup2, close, execve and
  // _exit to call. If execve fails, the exit code 127 makes the result "".
  char* argv[] = {&program[0], &filter[0], nullptr};

  int output[2];
  if (::pipe(output) != 0) return "";
  const pid_t child = ::fork();
  if (child < 0) return "";
  if (child == 0) {
    ::dup2(output[1], 1);
    ::close(output[0]);
    ::close(output[1]);
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(output[1]);
  // Read to the end before waiting for the child: if its output were more than the pipe holds, it
  // would block in writing while the parent waited for its exit.
  std::string printed;
  char byte = 0;
  while (ReadByte(output[0], &byte)) printed += byte;
  ::close(output[0]);
  int status = -1;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return printed;
}

TEST_P(PosixProgramNamespaceTest, AProgramPutsItsObjectsInTheNamespaceItWasStartedWith) {
  const std::string printed = RunNamespaceCheck(GetParam().space);
  // A filter that selects nothing passes too: the check must have run.
  EXPECT_NE(printed.find("[  PASSED  ] 1 test."), std::string::npos) << printed;
}

INSTANTIATE_TEST_SUITE_P(Variables, PosixProgramNamespaceTest,
                         ::testing::Values(ProgramNamespaceCase{"Unset", nullptr},
                                           ProgramNamespaceCase{"Another run", "ww-another-run"}),
                         test::NameOfCase());

uint32_t WaitsForRelease(void* argument) {
  // The flag lives in the test's own frame, so the test must release this thread and wait for its
  // end before it returns.
  auto* release = static_cast<std::atomic<bool>*>(argument);
  test::WaitUntil([&] { return release->load(); }, 20000);
  return 0;
}

TEST(PosixThreads, AFullQueueRefusesFurtherPostsAsWindowsDoes) {
  std::atomic<bool> release{false};
  Handle thread = nullptr;
  uint32_t id = 0;
  ASSERT_TRUE(Backend().StartThread(WaitsForRelease, &release, 4096, &thread, &id));
  // The thread never takes a message out, so the posts only pile up. The loop counts the accepted
  // ones and leaves the first refusal in `posted`; its bound of 20000 ends it if none is refused.
  int accepted = 0;
  CallResult posted = CallResult::Done();
  while (accepted < 20000 && (posted = Backend().PostThreadMessage(id, 0x0400, 0, 0))) ++accepted;
  // The default limit of a thread's message queue on Windows, so the next post, the 10001st, is
  // the one refused.
  EXPECT_EQ(accepted, 10000);
  EXPECT_EQ(posted.code(), static_cast<uint32_t>(EAGAIN)) << "as ERROR_NOT_ENOUGH_QUOTA says it";
  // Set before the wait, or the thread would stay until its own 20 s limit.
  release = true;
  EXPECT_EQ(Backend().WaitForThread(thread, 20000), WaitResult::kEnded);
  Backend().CloseThread(thread);
}

}  // namespace
}  // namespace ww::platform
