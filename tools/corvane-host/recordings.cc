/*
 * Judges a finished play run by the files in its target folder and prints the result. PrintVerdict
 * lists the folder, drops what the earlier FolderSnapshot held unchanged, and makes a Candidate of
 * each remaining file. It assigns debug lines and dialogs to tracks through WindowOf, then lets
 * each track in turn claim at most one candidate by name, format and size. Whole decides whether a
 * claimed file counts, and CauseOf shortens debug lines so that tracks that failed alike share one
 * entry. The snapshot has to be taken before the run, and the windows must be in track order,
 * because a window's position is its track's index.
 */
#include "recordings.h"

#include <cinttypes>
#include <cstdlib>
#include <map>
#include <set>

namespace corvane {
namespace {

// More than any header the plug-in writes; the reader needs only the chunks before the audio.
constexpr size_t kHeaderBytes = 4096;

// A name as the plug-in would make it from a source's base name, loosely: case and the characters it
// replaces do not count, nor the '_' it puts before device names.
std::string NameKey(const std::string& name) {
  // Both sides of a comparison must pass through here. "_Con" and "CON" both give "con", and "A?B"
  // gives "a_b". Bytes above ASCII are kept as they are, so accented letters still differ by case.
  std::string key;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || std::string("<>:\"/\\|?*").find(c) != std::string::npos) c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    key += c;
  }
  // A name of nothing but replaced characters ends up as an empty key.
  const size_t start = key.find_first_not_of('_');
  return start == std::string::npos ? std::string() : key.substr(start);
}

// Accepts either separator, since a published path need not follow the form of this platform. Only
// the last extension goes: "a/Song.live.wav" gives "Song.live".
std::string StemOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
  const size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  return base;
}

// "Song.wav" and "Song (2).wav" are recordings of a source named Song.
bool NameMatches(const std::string& file, const std::string& stemKey) {
  const std::string key = NameKey(StemOf(file));
  if (key == stemKey) return true;
  // The four extra characters are the least a numbered copy can have: a space, two brackets and
  // one digit. For the stem "song" the key "song (2)" has 8 characters, and the number is the one
  // character from position 6. The length test also keeps the subtraction below from wrapping.
  if (key.size() < stemKey.size() + 4 || key.compare(0, stemKey.size() + 2, stemKey + " (") != 0) return false;
  if (key.back() != ')') return false;
  const std::string number = key.substr(stemKey.size() + 2, key.size() - stemKey.size() - 3);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

bool SameFormat(const WavFormat& a, const WavFormat& b) {
  return a.sampleRate == b.sampleRate && a.channels == b.channels && a.bitsPerSample == b.bitsPerSample;
}

// A changed or new file of the folder. An unreadable one is kept too, so that a track can still
// claim it by name and report it as such.
struct Candidate {
  FolderEntry entry;
  bool readable = false;
  WavInfo info;
  bool claimed = false;
  bool namedForATrack = false;  // its name is that of one of the run's tracks
};

// The last test ties the file's real length to its header: audio must end exactly at the end of
// the file. A header that states the right size over a file cut short, or one with bytes after the
// audio, does not pass.
bool Whole(const Candidate& candidate, const TrackRecord& track) {
  return candidate.readable && !candidate.info.truncated && SameFormat(candidate.info.format, track.format) &&
         candidate.info.dataBytes == track.delivered &&
         candidate.entry.size == candidate.info.dataOffset + track.delivered;
}

// The plain words for the system errors a recording meets, by their codes on this platform.
const char* PlainCause(unsigned long code) {
#if defined(_WIN32)
  switch (code) {
    case 5: case 19: case 32: return "the folder cannot be written";
    case 2: case 3: return "the folder does not exist";
    case 39: case 112: return "the disk is full";
    case 206: return "the path is too long";
    default: return nullptr;
  }
#else
  switch (code) {
    case 1: case 13: case 30: return "the folder cannot be written";
    case 2: case 20: return "the folder does not exist";
    case 28: case 122: return "the disk is full";
    case 36: return "the path is too long";
    default: return nullptr;
  }
#endif
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The track a dialog or line of index `index` came with: the first whose window closed after it.
size_t WindowOf(size_t index, const std::vector<TrackWindow>& windows, bool lines, size_t tracks) {
  for (size_t w = 0; w < windows.size(); ++w) {
    if ((lines ? windows[w].debugLines : windows[w].dialogs) > index) return w;
  }
  // What came after the last closed window belongs to the track that was still playing, or to the
  // last track if all were finished. The number of tracks must not be 0 here, or the subtraction
  // wraps; PrintVerdict checks this before each call.
  return windows.size() < tracks ? windows.size() : tracks - 1;
}

}  // namespace

bool SameFolder(const std::string& a, const std::string& b) {
  // The size test keeps a lone "/" from becoming an empty path. Apart from the separators at the
  // end the comparison is exact, case included.
  const auto bare = [](std::string folder) {
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
  };
  return bare(a) == bare(b);
}

void FolderSnapshot::Take(const std::string& where) {
  folder = where;
  // After a failed listing the snapshot is empty, so PrintVerdict takes each file it finds later
  // as new.
  if (!ListFiles(where, &entries)) entries.clear();
}

Cause CauseOf(const std::string& debugLine) {
  Cause cause;
  std::string detail = debugLine;
  const std::string prefix = "WaveWriter: ";
  if (detail.compare(0, prefix.size(), prefix) == 0) detail = detail.substr(prefix.size());
  // "<step> failed for "<path>": <reason>": the reason alone is what tracks of one folder share.
  const size_t named = detail.find("\": ");
  // The first quote has to come before the closing one, or no file is named and the whole text is
  // the reason. From: open failed for "a.wav": Access is denied. (system error 5), what stays is:
  // Access is denied. (system error 5).
  cause.reason = named != std::string::npos && detail.find('"') < named ? detail.substr(named + 3) : detail;
  const std::string marker = "(system error ";
  const size_t at = cause.reason.rfind(marker);
  if (at != std::string::npos) {
    const unsigned long code = std::strtoul(cause.reason.c_str() + at + marker.size(), nullptr, 10);
    if (const char* plain = PlainCause(code)) cause.plain = plain;
  }
  return cause;
}

bool PrintVerdict(const RunRecord& run, FILE* out, FILE* failures) {
  std::vector<Candidate> candidates;
  std::vector<FolderEntry> now;
  if (!run.folder.empty() && ListFiles(run.folder, &now)) {
    // Without an earlier snapshot this stays empty and every file in the folder becomes a
    // candidate.
    std::map<std::string, FolderEntry> earlier;
    if (run.before != nullptr) {
      for (const FolderEntry& entry : run.before->entries) earlier[entry.name] = entry;
    }
    for (const FolderEntry& entry : now) {
      const auto found = earlier.find(entry.name);
      if (found != earlier.end() && found->second.size == entry.size && found->second.modified == entry.modified) {
        continue;  // there before, untouched
      }
      Candidate candidate;
      candidate.entry = entry;
      std::string ignored;
      std::vector<uint8_t> start;
      uint64_t length = 0;
      candidate.readable = ReadFileStart(JoinPath(run.folder, entry.name), kHeaderBytes, &start, &length) &&
                           ParseWavHeader(start.data(), start.size(), length, &candidate.info, &ignored);
      candidates.push_back(candidate);
    }
  }

  // The debug lines and boxes of each track. A line that names a file goes to the track of that name.
  const size_t trackCount = run.tracks.size();
  std::vector<std::vector<Cause>> causes(trackCount);
  std::vector<std::string> stray;  // boxes no failed track explains
  if (trackCount > 0) {
    for (size_t j = 0; j < run.debugLines.size(); ++j) {
      const std::string& line = run.debugLines[j];
      // The time of arrival is only the first guess; a file name quoted in the line overrides it
      // below, as a line about one track may come while another is playing.
      size_t track = WindowOf(j, run.windows, /*lines=*/true, trackCount);
      const size_t open = line.find('"');
      const size_t close = open == std::string::npos ? std::string::npos : line.find('"', open + 1);
      if (close != std::string::npos) {
        const std::string named = line.substr(open + 1, close - open - 1);
        for (size_t t = 0; t < trackCount; ++t) {
          if (NameMatches(named, NameKey(StemOf(run.tracks[t].published)))) track = t;
        }
      }
      causes[track].push_back(CauseOf(line));
    }
  }
  std::vector<std::vector<std::string>> boxes(trackCount);
  size_t errorBoxes = 0;
  for (size_t k = 0; k < run.dialogs.size(); ++k) {
    // Skipped but still counted by k, because the dialog totals in the windows are compared with
    // positions in the full list.
    if (run.dialogs[k].caption.empty()) continue;
    ++errorBoxes;
    const std::string shown = "\"" + run.dialogs[k].caption + "\": " + FirstLine(run.dialogs[k].text);
    if (trackCount == 0) {
      stray.push_back(shown);
      continue;
    }
    boxes[WindowOf(k, run.windows, /*lines=*/false, trackCount)].push_back(shown);
  }

  // Done for all tracks before the first one claims a file, so that a match by content also
  // respects the names of tracks still to come.
  for (Candidate& candidate : candidates) {
    for (const TrackRecord& track : run.tracks) {
      if (NameMatches(candidate.entry.name, NameKey(StemOf(track.published)))) candidate.namedForATrack = true;
    }
  }
  std::fprintf(out, "Recordings in %s:\n",
          run.folder.empty() ? "(a folder this program does not know)" : run.folder.c_str());
  size_t whole = 0;
  std::map<std::string, size_t> failedBy;  // cause -> tracks
  std::vector<std::string> order;
  for (size_t t = 0; t < trackCount; ++t) {
    const TrackRecord& track = run.tracks[t];
    const std::string key = NameKey(StemOf(track.published));
    Candidate* chosen = nullptr;
    // The passes go from the surest match to the weakest. If "Song.wav" is short and "Song
    // (2).wav" is whole, the first pass skips the former and takes the latter. The second accepts
    // a file that has the name but not the content, so that the report can say what is wrong with
    // it.
    for (int pass = 0; pass < 3 && chosen == nullptr; ++pass) {
      for (Candidate& candidate : candidates) {
        if (candidate.claimed) continue;
        const bool named = NameMatches(candidate.entry.name, key);
        const bool fits = Whole(candidate, track);
        // By content alone only a file that bears no track's name: another track's recording is not this one's.
        if ((pass == 0 && named && fits) || (pass == 1 && named) || (pass == 2 && fits && !candidate.namedForATrack)) {
          chosen = &candidate;
          break;
        }
      }
    }
    // One file can vouch for one track only: a song played twice needs two recordings.
    if (chosen != nullptr) chosen->claimed = true;
    const bool ok = chosen != nullptr && Whole(*chosen, track);
    std::string state;
    if (chosen != nullptr) {
      const std::string path = JoinPath(run.folder, chosen->entry.name);
      if (ok) {
        state = "whole";
      } else if (!chosen->readable) {
        state = "not a readable WAV file";
      } else {
        state = "holds " + std::to_string(chosen->info.dataBytes) + " of the " + std::to_string(track.delivered) +
                " bytes delivered";
      }
      std::fprintf(out, "  [%zu/%zu] %s: %" PRIu64 " bytes, %s\n", t + 1, trackCount, path.c_str(), chosen->entry.size,
              state.c_str());
    } else if (track.delivered == 0) {
      std::fprintf(out, "  [%zu/%zu] %s: no audio was delivered, no recording expected\n", t + 1, trackCount,
              track.path.c_str());
      // Counted as whole, or a track without audio would make the run fail.
      ++whole;
      continue;
    } else {
      std::fprintf(out, "  [%zu/%zu] %s: no recording of it\n", t + 1, trackCount, track.path.c_str());
    }
    if (ok) {
      ++whole;
      // No failure entry will quote the boxes of a whole track, so they are kept for the end of
      // the verdict.
      stray.insert(stray.end(), boxes[t].begin(), boxes[t].end());
      continue;
    }
    std::string cause;
    // The debug line comes first because it carries the system's reason; then the first error box,
    // and last what the disk shows.
    if (!causes[t].empty()) {
      cause = causes[t].front().Text();
    } else if (!boxes[t].empty()) {
      cause = "the plug-in showed " + boxes[t].front();
    } else {
      cause = chosen == nullptr ? "the plug-in made no file for it" : "its recording " + state;
    }
    // The map sorts by text, so the order of first appearance is kept apart. Three tracks with the
    // same cause give one entry that starts with "3 not recorded".
    if (failedBy[cause]++ == 0) order.push_back(cause);
  }
  std::fflush(out);

  // Whole recordings alone are not enough: one error box or failed call turns the result into a
  // failure.
  if (whole == trackCount && errorBoxes == 0 && run.failedCalls.empty()) {
    std::fprintf(out, "Result: recorded %zu of %zu track(s) whole\n", whole, trackCount);
    std::fflush(out);
    return true;
  }
  std::string verdict = "recorded " + std::to_string(whole) + " of " + std::to_string(trackCount) + " track(s) whole";
  for (const std::string& cause : order) {
    verdict += "; " + std::to_string(failedBy[cause]) + " not recorded: " + cause;
  }
  if (errorBoxes > 0) {
    verdict += "; the plug-in showed " + std::to_string(errorBoxes) + " error box(es)";
    for (const std::string& shown : stray) verdict += " (" + shown + ")";
  }
  for (const std::string& call : run.failedCalls) verdict += "; " + call;
  // Flushed before the other stream is written, so that the list of recordings precedes the
  // verdict when both go to one terminal.
  std::fflush(out);
  std::fprintf(failures, "corvane-host: %s\n", verdict.c_str());
  std::fflush(failures);
  return false;
}

}  // namespace corvane
