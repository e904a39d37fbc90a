#include "converter/converter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/calc_string.h"
#include "level/file_names.h"
#include "level/level_format.h"
#include "platform/ascii.h"
#include "platform/c_integer.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/safe_replace.h"
#include "platform/system_text.h"

namespace {

constexpr char kOutputName[] = "abcd.89s";
constexpr int kMaxNameLength = 79;
// A name in double quotes may be as long as a path the system takes.
constexpr size_t kMaxQuotedNameLength = 4095;

// The answers as they come, line by line in UTF-8 (platform/console.h):
// typed at a console, from a pipe or from a file, taken byte by byte. A
// count given on the command line is read the same way, from its text alone
// (in is null).
struct Answers {
  std::FILE* in = nullptr;
  std::string line;  // the line (or a long line's part) being read
  size_t at = 0;
  bool ended = false;
  int last = EOF;        // the byte taken last
  bool console = false;  // Ctrl+Z (0x1A) ends what is typed at a console
};

bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }

int NextByte(Answers& answers) {
  if (answers.at == answers.line.size()) {
    answers.at = 0;
    if (answers.ended || answers.in == nullptr || !ReadAnswerLine(answers.in, answers.line)) {
      answers.ended = true;
      answers.line.clear();
      answers.last = EOF;
      return EOF;
    }
  }
  int c = static_cast<unsigned char>(answers.line[answers.at++]);
  if (answers.console && c == 0x1A) c = EOF;
  answers.last = c;
  return c;
}

// The rest of the line, looked at without taking it: up to the line end or
// the end of what has been read of it, at most limit bytes.
std::string RestOfLine(const Answers& answers, size_t limit) {
  size_t end = answers.line.find_first_of("\r\n", answers.at);
  if (end == std::string::npos) end = answers.line.size();
  return answers.line.substr(answers.at, std::min(end - answers.at, limit));
}

// After an answer that is asked again: what else was typed on its line goes.
// A line ends at a line feed or a carriage return (a terminal in raw mode
// sends one alone).
void DropRestOfLine(Answers& answers) {
  if (IsLineEnd(answers.last) || answers.last == EOF) return;
  for (int c = NextByte(answers); c != EOF && !IsLineEnd(c);) c = NextByte(answers);
}

int SkipBlanks(Answers& answers) {
  int c = NextByte(answers);
  while (IsBlank(c)) c = NextByte(answers);
  return c;
}

enum AnswerResult {
  kAnswerRead,
  kAnswerMissing,
  kAnswerTooLong,
  kAnswerHasZero,
  kAnswerNotACount,
  kAnswerUnclosedQuote,
  kAnswerEmpty
};

constexpr int32_t kMaxLevelCount = 255;
// What an answer quotes in a message: the start of the word, then "...".
constexpr size_t kQuoteLimit = 32;

struct NameAnswer {
  std::string name;
  bool quoted = false;
  int ending = EOF;  // the byte after an unquoted word: a blank or the end
};

// One word, the characters up to the next blank; or, in double quotes, every
// character up to the closing quote, blanks included, on one line. Reading
// stops at the limit, so an endless answer costs no memory.
AnswerResult ReadFileName(Answers& answers, NameAnswer& answer) {
  answer = NameAnswer{};
  int c = SkipBlanks(answers);
  if (c == EOF) return kAnswerMissing;
  if (c == '"') {
    answer.quoted = true;
    for (c = NextByte(answers); c != '"'; c = NextByte(answers)) {
      if (c == EOF || IsLineEnd(c)) return kAnswerUnclosedQuote;
      if (answer.name.size() == kMaxQuotedNameLength) return kAnswerTooLong;
      if (c == 0) return kAnswerHasZero;
      answer.name += static_cast<char>(c);
    }
    return answer.name.empty() ? kAnswerEmpty : kAnswerRead;
  }
  for (; c != EOF && !IsBlank(c); c = NextByte(answers)) {
    if (answer.name.size() == static_cast<size_t>(kMaxNameLength)) return kAnswerTooLong;
    if (c == 0) return kAnswerHasZero;
    answer.name += static_cast<char>(c);
  }
  answer.ending = c;
  return kAnswerRead;
}

// Reads one byte, keeping the first bytes of the answer for a message.
int NextAnswerByte(Answers& answers, std::string& word) {
  int c = NextByte(answers);
  if (c != EOF && !IsBlank(c) && word.size() <= kQuoteLimit) word += static_cast<char>(c);
  return c;
}

// A C integer constant (platform/c_integer.h), "0x" with no hex digit
// after it being none. The answer must end there, at white space or the end
// of the input, and lie from 0 to 255: a count the game would read otherwise
// is refused. The answer as typed is left in word.
AnswerResult ReadLevelCount(Answers& answers, int32_t& count, std::string& word) {
  int c = SkipBlanks(answers);
  if (c == EOF) return kAnswerMissing;
  word = static_cast<char>(c);
  CInteger number;
  CIntegerResult result = ReadCInteger(
      c, [&] { return NextAnswerByte(answers, word); }, number);
  if (result == kIntegerTooLarge) return kAnswerTooLong;
  c = number.ending;
  const int64_t magnitude = number.magnitude;
  const bool anyDigit = result == kIntegerRead;
  const bool negative = number.negative;
  bool ended = c == EOF || IsBlank(c);
  // The rest of the word, for the message; reading stops soon after the
  // quote's limit, so an endless answer costs nothing.
  while (c != EOF && !IsBlank(c) && word.size() <= kQuoteLimit) c = NextAnswerByte(answers, word);
  bool valid = anyDigit && ended && magnitude <= kMaxLevelCount && (!negative || magnitude == 0);
  if (!valid) return kAnswerNotACount;
  count = static_cast<int32_t>(magnitude);
  return kAnswerRead;
}

struct LevelPass {
  uint32_t length = 0;
  uint32_t byteSum = 0;
  int lastByte = -1;  // none yet
};

// Counts and adds up the level's bytes, copying them to out when it is not
// null. Stops after limit bytes: a longer file is refused anyway, and an
// endless one must not keep the converter reading. Reads in fixed chunks, so
// memory stays the same whatever the level's size.
bool ReadLevelPass(std::FILE* level, uint32_t limit, std::FILE* out, LevelPass& pass) {
  unsigned char chunk[16384];
  for (size_t got = 0; (got = std::fread(chunk, 1, sizeof chunk, level)) > 0;) {
    if (got > limit - pass.length) return false;
    pass.length += static_cast<uint32_t>(got);
    for (size_t i = 0; i < got; ++i) pass.byteSum += chunk[i];
    pass.lastByte = chunk[got - 1];
    if (out != nullptr) std::fwrite(chunk, 1, got, out);
  }
  return true;
}

const std::string kNotWritten = std::string("; \"") + kOutputName + "\" is not written";

std::string LevelProblem(const std::string& name, const char* problem, int error) {
  return name + ": " + problem + " (" + std::strerror(error) + ")";
}

// A FIFO or a device at "abcd.89s" is the user's own arrangement, and
// writing into it could wait for good: it is left alone.
bool RefuseSpecialOutput(const std::string& output, std::FILE* err) {
  const char* kind = SpecialFileKind(output.c_str());
  if (kind == nullptr) return false;
  PrintText(err, "%s is %s, not a file%s\n", ShowForMessage(output, std::string::npos).c_str(), kind,
            kNotWritten.c_str());
  return true;
}

// Packing the tile sheet or the settings is always a slip; so is a link
// that leads to one, or a kit file's name that leads elsewhere. The reason,
// or "".
std::string KitFileProblem(const std::string& name) {
  if (const char* role = KitFileRole(name)) {
    return ShowForMessage(name, kMaxNameLength) + " is " + role + ", not a level file";
  }
  std::string target = ResolvedPath(name);
  const char* role = target.empty() ? nullptr : KitFileRole(target);
  if (role == nullptr) return "";
  size_t last = target.size();
  while (last > 0 && !IsPathSeparator(target[last - 1])) --last;
  return ShowForMessage(name, kMaxNameLength) + " leads to " + QuoteForMessage(target.substr(last)) + ", " + role +
         ", not a level file";
}

// The part of path up to its last part: "" or ending in a separator.
std::string FolderPrefix(const std::string& path) {
  size_t start = path.size();
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  return path.substr(0, start);
}

// The kit's files, in any case, of the folder that prefix names ("" for
// this one), as paths from here.
std::vector<std::string> KitFilesIn(const std::string& prefix) {
  std::vector<std::string> paths, names;
  if (!ListFolderAt(prefix, names)) return paths;
  for (const std::string& name : names) {
    if (KitFileRole(name) != nullptr) paths.push_back(prefix + name);
  }
  return paths;
}

// A hard link is another name of the very file, so names alone can't tell:
// the level's identity (device and inode; on Windows the volume serial and
// file index) is compared with each kit file of this folder, where
// "abcd.89s" goes, and of the folder the name lies in, as given and at the
// end of its links. The reason the level is refused, or "".
std::string KitFileIdentityProblem(const std::string& name, const FileIdentity& level) {
  std::string resolvedName = ResolvedPath(name);
  std::vector<std::string> prefixes, seen;
  for (const std::string& prefix :
       {std::string(), FolderPrefix(name), resolvedName.empty() ? std::string() : FolderPrefix(resolvedName)}) {
    std::string folder = ResolvedPath(prefix.empty() ? "." : prefix);
    bool again = false;
    for (const std::string& other : seen) again = again || SamePath(folder, other);
    if (again) continue;
    prefixes.push_back(prefix);
    if (!folder.empty()) seen.push_back(folder);
  }
  for (const std::string& prefix : prefixes) {
    for (const std::string& kitFile : KitFilesIn(prefix)) {
      std::string problem;
      // A FIFO or a device is not opened: it is no level anyway.
      int fd = OpenInputFile(kitFile.c_str(), problem);
      if (fd < 0) continue;
      FileIdentity identity;
      bool same = ReadFileIdentity(fd, identity) && identity.device == level.device && identity.index == level.index;
      CloseFile(fd);
      if (!same) continue;
      return ShowForMessage(name, kMaxNameLength) + " is the same file as " + QuoteForMessage(kitFile, kMaxNameLength) +
             ", " + KitFileRole(kitFile) + ", not a level file";
    }
  }
  return "";
}

// Several levels in one file have no fixed form; a single one should be
// what the editor writes, and a slip (a picture, a note) is caught here.
void WarnAboutLevelFormat(const std::string& name, int32_t levelCount, const LevelPass& pass, std::FILE* err) {
  if (levelCount != 1) return;
  std::string fault = DescribeLevelFormatFault(pass.length, pass.lastByte);
  if (fault.empty()) return;
  PrintText(err, "%s: not a well-formed level (%s); it is packed as it is\n",
            ShowForMessage(name, kMaxNameLength).c_str(), fault.c_str());
}

std::string Counted(uint32_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The level named, checked as soon as its name is known: found in any case,
// not one of the kit's files, opened and measured by the first pass. The
// reason it is refused (without the words that end the run), or "" with the
// name found and the first pass.
std::string CheckLevel(const std::string& name, std::FILE* err, std::string& found, LevelPass& first,
                       FileIdentity& identity, bool& identityKnown) {
  // Levels made on Windows come with names in any case.
  if (const char* refusal = ResolveFileName(name, found, "", err)) return refusal;
  std::string kit = KitFileProblem(found);
  if (!kit.empty()) return kit;
  first = LevelPass{};
  // A mistyped name must not replace a good "abcd.89s" with an empty level.
  std::FILE* level = OpenFileStream(found.c_str(), "rb");
  if (level == nullptr) {
    if (NamesAFolder(found.c_str())) return LevelProblem(found, "cannot be read", EISDIR);
    return LevelProblem(found, "cannot be opened", errno);
  }
  identityKnown = ReadFileIdentity(fileno(level), identity);
  if (identityKnown) {
    std::string same = KitFileIdentityProblem(found, identity);
    if (!same.empty()) {
      std::fclose(level);
      return same;
    }
  }
  bool fits = ReadLevelPass(level, kMaxCalcLevelLength, nullptr, first);
  int readError = std::ferror(level) ? errno : 0;
  std::fclose(level);
  if (readError != 0) return LevelProblem(found, "cannot be read", readError);
  if (!fits) {
    return found + ": the level file is longer than " + std::to_string(kMaxCalcLevelLength) + " bytes";
  }
  return "";
}

// An unquoted answer of several words whose first word names nothing, while
// the whole line names a file: a name with blanks, not a name and a count.
// The reason to say so, or "".
std::string SeveralWordsProblem(Answers& answers, const NameAnswer& answer) {
  if (answer.quoted || answer.ending == EOF || IsLineEnd(answer.ending) || PathEntryExists(answer.name.c_str())) {
    return "";
  }
  std::string whole = answer.name + static_cast<char>(answer.ending) + RestOfLine(answers, kMaxQuotedNameLength);
  while (!whole.empty() && IsBlank(static_cast<unsigned char>(whole.back()))) whole.pop_back();
  if (whole == answer.name || !PathEntryExists(whole.c_str()) || NamesAFolder(whole.c_str())) return "";
  return QuoteForMessage(answer.name) + " is no file, but " + QuoteForMessage(whole, std::string::npos) +
         " is: a name with blanks goes in double quotes, \"" + ShowForMessage(whole, std::string::npos) + "\"";
}

// The reason a name answer is refused, or "".
std::string NameAnswerProblem(AnswerResult result) {
  switch (result) {
    case kAnswerRead:
    case kAnswerNotACount:  // a name is any word
      return "";
    case kAnswerMissing:
      return "The input ended before a file name was given";
    case kAnswerTooLong:
      return "The file name is longer than " + std::to_string(kMaxQuotedNameLength) + " characters";
    case kAnswerHasZero:
      return "The file name holds a zero byte";
    case kAnswerUnclosedQuote:
      return "The file name has no closing double quote";
    case kAnswerEmpty:
      return "The file name in double quotes is empty";
  }
  return "";
}

std::string CountAnswerProblem(AnswerResult result, const std::string& word) {
  switch (result) {
    case kAnswerRead:
      return "";
    case kAnswerNotACount:
      return "The number of levels must be a whole number from 0 to " + std::to_string(kMaxLevelCount) + ", not " +
             QuoteForMessage(word);
    case kAnswerMissing:
    case kAnswerHasZero:
    case kAnswerUnclosedQuote:
    case kAnswerEmpty:
      return "The input ended before the number of levels was given";
    case kAnswerTooLong:
      return "The number of levels does not fit in 32 bits";
  }
  return "";
}

// The second pass and the output. The output goes to a temporary file that
// replaces "abcd.89s" only when complete, so a failed run leaves the old one.
// identity is the level's at the first pass, or null when the system could
// not tell it.
int WriteOutput(const std::string& name, const std::string& output, int32_t levelCount, const LevelPass& first,
                const FileIdentity* identity, std::FILE* err) {
  const std::string shownOutput = ShowForMessage(output, std::string::npos);
  std::FILE* level = OpenFileStream(name.c_str(), "rb");
  if (level == nullptr) {
    PrintText(err, "%s%s\n", LevelProblem(name, "cannot be opened again", errno).c_str(), kNotWritten.c_str());
    return 1;
  }
  // Another file put under the name since (perhaps one of the kit's) is not
  // the level that was measured.
  FileIdentity now;
  bool replaced = identity != nullptr && ReadFileIdentity(fileno(level), now) &&
                  (now.device != identity->device || now.index != identity->index);
  SafeReplace replace;
  PrepareReplace(replace, output, JoinPath(FolderOfPath(output), ".abcd.89s.XXXXXX"));
  // What a killed run left; never another running converter's.
  RemoveStaleTemporaries(replace);
  if (!BeginReplace(replace) || !OpenReplaceStream(replace)) {
    PrintText(err, "%s: %s\n", shownOutput.c_str(), DescribeReplaceFailure(replace).c_str());
    std::fclose(level);
    return 1;
  }
  std::FILE* out = replace.stream;

  WriteCalcStringHeader(out, first.length, levelCount);
  LevelPass second;
  bool same = ReadLevelPass(level, first.length, out, second);
  int readError = std::ferror(level) ? errno : 0;
  std::fclose(level);
  WriteCalcStringTrailer(out, CalcStringChecksum(first.length, levelCount, first.byteSum));

  if (readError != 0) {
    PrintText(err, "%s%s\n", LevelProblem(name, "cannot be read", readError).c_str(), kNotWritten.c_str());
    return 1;
  }
  if (replaced || !same || second.length != first.length || second.byteSum != first.byteSum) {
    PrintText(err, "%s: the level file changed while it was read%s\n", name.c_str(), kNotWritten.c_str());
    return 1;
  }
  if (!FinishReplace(replace)) {
    PrintText(err, "%s: %s\n", shownOutput.c_str(), DescribeReplaceFailure(replace).c_str());
    return 1;
  }
  // Looked at again: the first look was before the level was read.
  if (RefuseSpecialOutput(output, err)) return 1;
  // The rename and the folder's flush: "abcd.89s" is complete either way.
  if (!CommitReplace(replace)) {
    PrintText(err, "%s: %s\n", shownOutput.c_str(), DescribeReplaceFailure(replace).c_str());
    return 1;
  }
  return 0;
}

void Prompt(std::FILE* out, const char* text) {
  PutText(text, out);
  std::fflush(out);
}

}  // namespace

int RunConverter(std::FILE* in, std::FILE* out, std::FILE* err, const ConverterArguments& given) {
  PutText(".x -> .89s file converter\n", out);
  std::fflush(out);
  Answers answers;
  answers.in = in;
  answers.console = given.console;
  // At a console a wrong answer is asked again; from a file or a pipe, or
  // given on the command line, it ends the run as the dialogue always did.
  const auto refuse = [&](const std::string& reason, bool again) {
    PrintText(err, "%s%s\n", reason.c_str(), again ? "" : kNotWritten.c_str());
    std::fflush(err);
  };

  std::string found;
  LevelPass first;
  FileIdentity identity;
  bool identityKnown = false;
  if (given.levelName != nullptr) {
    std::string problem = given.levelName[0] == 0
                              ? "The file name is empty"
                              : CheckLevel(given.levelName, err, found, first, identity, identityKnown);
    if (!problem.empty()) {
      refuse(problem, false);
      return 1;
    }
  } else {
    for (;;) {
      Prompt(out, "File for input?: ");
      NameAnswer answer;
      AnswerResult result = ReadFileName(answers, answer);
      std::string problem = NameAnswerProblem(result);
      if (result == kAnswerTooLong && !answer.quoted) {
        problem = "The file name is longer than " + std::to_string(kMaxNameLength) +
                  " characters (in double quotes it may be longer)";
      }
      if (problem.empty()) problem = SeveralWordsProblem(answers, answer);
      if (problem.empty()) problem = CheckLevel(answer.name, err, found, first, identity, identityKnown);
      if (problem.empty()) break;
      bool again = given.console && result != kAnswerMissing;
      refuse(problem, again);
      if (!again) return 1;
      DropRestOfLine(answers);
    }
  }

  int32_t levelCount = 0;
  if (given.levelCount != nullptr) {
    Answers count;
    count.line = given.levelCount;
    std::string word;
    AnswerResult result = ReadLevelCount(count, levelCount, word);
    // The whole argument is the count.
    if (result == kAnswerRead && SkipBlanks(count) != EOF) result = kAnswerNotACount;
    if (result == kAnswerNotACount) word = given.levelCount;
    if (result != kAnswerRead) {
      refuse(result == kAnswerMissing ? CountAnswerProblem(kAnswerNotACount, word) : CountAnswerProblem(result, word),
             false);
      return 1;
    }
  } else {
    for (;;) {
      Prompt(out, "Number of levels?: ");
      std::string word;
      AnswerResult result = ReadLevelCount(answers, levelCount, word);
      if (result == kAnswerRead) break;
      bool again = given.console && result != kAnswerMissing && result != kAnswerHasZero;
      refuse(CountAnswerProblem(result, word), again);
      if (!again) return 1;
      DropRestOfLine(answers);
    }
  }

  // "abcd.89s" goes beside a level named on the command line (or dropped on
  // the program), else into the current folder.
  std::string output = kOutputName;
  if (given.levelName != nullptr && FolderOfPath(found) != ".") {
    output = JoinPath(FolderOfPath(found), kOutputName);
  }
  if (RefuseSpecialOutput(output, err)) return 1;
  int status = WriteOutput(found, output, levelCount, first, identityKnown ? &identity : nullptr, err);
  if (status == 0) {
    WarnAboutLevelFormat(found, levelCount, first, err);
    PrintText(out, "%s written: string \"%s\" in folder \"%s\", %s, %s from %s, %s in all\n",
              ShowForMessage(output, std::string::npos).c_str(), kCalcVariableName, kCalcFolderName,
              Counted(static_cast<uint32_t>(levelCount), "level", "levels").c_str(),
              Counted(first.length, "byte", "bytes").c_str(), ShowForMessage(found, kMaxNameLength).c_str(),
              Counted(first.length + kCalcStringOverhead, "byte", "bytes").c_str());
  }
  std::fflush(out);
  return status;
}
