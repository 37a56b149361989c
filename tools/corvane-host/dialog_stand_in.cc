/*
 * Answers the plug-in's dialogs from a script and prints what happened to each. Start creates the
 * DialogUser and queues the answers, Report prints the dialogs that are new since its last call,
 * and Stop reports the rest and drops the DialogUser. While there is no DialogUser, Report and
 * Stop do nothing and Seen is empty.
 */
#include "dialog_stand_in.h"

#include "hostlib/plugin_library.h"

namespace corvane {
namespace {

// Keeps a report entry on one line: "A\nB" becomes "A ...".
std::string FirstLine(const std::string& text) {
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end) + " ...";
}

}  // namespace

DialogStandIn::~DialogStandIn() { user_.reset(); }

bool DialogStandIn::Start(const host::PluginLibrary& library, int messageBoxAnswers, const std::string& folder,
                          std::string* error) {
  // Stays null on Windows, where no export is looked up.
  host::DialogUser::HookInstaller installer = nullptr;
#ifndef _WIN32
  installer = reinterpret_cast<host::DialogUser::HookInstaller>(library.Symbol("WaveWriterSetUiHook"));
  if (installer == nullptr) {
    *error = "the plug-in library has no export WaveWriterSetUiHook, so its dialogs cannot be answered "
             "(use --interactive to answer them on the console)";
    return false;
  }
#else
  (void)library;
  (void)error;
#endif
  user_ = std::make_unique<host::DialogUser>(installer);
  // One OK (IDOK is 1) is queued for each expected message box.
  for (int i = 0; i < messageBoxAnswers; ++i) user_->AnswerMessageBox(1);
  if (!folder.empty()) {
    user_->ChooseFolder(folder);
    // Kept here too, because Report prints the folder and Stop checks whether it was used.
    folders_.push_back(folder);
  }
  return true;
}

void DialogStandIn::Report(FILE* out) {
  if (!user_) return;
  // Seen returns the full list, and reported_ remembers how far it was printed: after two dialogs,
  // a third is printed alone.
  const std::vector<host::SeenDialog> seen = user_->Seen();
  for (; reported_ < seen.size(); ++reported_) {
    const host::SeenDialog& dialog = seen[reported_];
    if (dialog.kind == host::SeenDialog::Kind::kFolderBrowser) {
      if (dialog.scripted && !folders_.empty()) {
        std::fprintf(out, "[user] folder browser \"%s\": answered with %s\n", dialog.text.c_str(),
                     folders_.front().c_str());
        folders_.pop_front();
      } else {
        std::fprintf(out, "[user] folder browser \"%s\": cancelled (no --folder given)\n", dialog.text.c_str());
      }
    } else if (dialog.scripted) {
      std::fprintf(out, "[user] message box \"%s\": answered OK (%s)\n", dialog.caption.c_str(),
                   FirstLine(dialog.text).c_str());
    } else {
      std::fprintf(out, "[user] message box \"%s\": dismissed (%s)\n", dialog.caption.c_str(),
                   FirstLine(dialog.text).c_str());
    }
  }
  std::fflush(out);
}

// Stop empties this, so the list has to be fetched before it.
std::vector<host::SeenDialog> DialogStandIn::Seen() const {
  return user_ ? user_->Seen() : std::vector<host::SeenDialog>();
}

void DialogStandIn::Stop(FILE* out) {
  if (!user_) return;
  // Must run before the check below, since it removes a folder that was used from folders_.
  Report(out);
  if (!folders_.empty()) {
    std::fprintf(out, "[user] the plug-in did not open its folder browser, so --folder %s was not used (it "
                      "already had a folder, from WaveWriter.ini in the current directory)\n",
                 folders_.front().c_str());
    folders_.clear();
  }
  std::fflush(out);
  user_.reset();
}

}  // namespace corvane
