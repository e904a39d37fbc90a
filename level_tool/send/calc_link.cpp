/*
 * Sends a checked level file to a calculator through a link cable with the ticables, ticalcs and
 * tifiles libraries, and turns their error numbers into messages a user can act on. SendCalcFile
 * settles cable, port and calculator from the request or from what is plugged in by USB, copies
 * the variable into a library entry, attaches the cable and sends. The libraries' callbacks take
 * no context of ours, so percentage, packet count and output stream live in the global progress
 * and update, which are reset at the start of a send. Failures leave through Fail, which needs
 * progress.err set first, while local structs with destructors release the handles and then the
 * libraries.
 */
#include "level_tool/send/calc_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The libraries' headers use C's restrict, which C++ spells __restrict.
#define restrict __restrict
#include <ticables.h>
#include <ticalcs.h>
#include <tifiles.h>
#undef restrict

#include "level/file_names.h"

namespace {

// The libraries' own error numbers (their error.h is not installed).
constexpr int kErrorProbeFailed = 7;
constexpr int kErrorTtyOpen = 46;
constexpr int kErrorPptOpen = 48;
constexpr int kErrorGryOpen = 35;
constexpr int kErrorLibusbOpen = 37;
constexpr int kErrorLibusbClaim = 38;
constexpr int kErrorRoot = 42;
constexpr int kErrorTtyDevice = 43;
constexpr int kErrorParallelDevice = 44;
constexpr int kErrorUsbFileSystem = 45;
constexpr int kErrorNoCable = 50;
constexpr int kErrorNotOpen = 51;
constexpr int kErrorVarRejected = 263;
constexpr int kErrorNack = 265;
constexpr int kErrorOutOfMemory = 273;
constexpr int kErrorVarVersion = 285;
constexpr int kErrorCalcFirst = 300;  // codes the calculator sent, to 459
constexpr int kErrorCalcLast = 459;

// Decides how a cable is checked before it is opened (USB is looked up among the devices, a
// virtual link is probed, serial and parallel go straight to the attach) and which permission
// advice fits.
enum class CableKind { Usb, Serial, Parallel, Virtual };

struct CableName {
  const char* name;  // lower case, without blanks, dashes or underscores
  CableModel model;
  const char* shown;
  CableKind kind;
};

// Names must be written as Normalised leaves them, or they can never match. Rows of one model
// carry the same shown text and kind, because CableOfModel takes the first of them.
constexpr CableName kCables[] = {
    {"silverlink", CABLE_SLV, "SilverLink", CableKind::Usb},
    {"slv", CABLE_SLV, "SilverLink", CableKind::Usb},
    {"usb", CABLE_USB, "TI-89 Titanium's USB cable", CableKind::Usb},
    {"directlink", CABLE_USB, "TI-89 Titanium's USB cable", CableKind::Usb},
    {"blacklink", CABLE_BLK, "BlackLink", CableKind::Serial},
    {"blk", CABLE_BLK, "BlackLink", CableKind::Serial},
    {"serial", CABLE_BLK, "BlackLink", CableKind::Serial},
    {"graylink", CABLE_GRY, "GrayLink", CableKind::Serial},
    {"greylink", CABLE_GRY, "GrayLink", CableKind::Serial},
    {"gry", CABLE_GRY, "GrayLink", CableKind::Serial},
    {"parallel", CABLE_PAR, "parallel link", CableKind::Parallel},
    {"par", CABLE_PAR, "parallel link", CableKind::Parallel},
    {"tiemu", CABLE_TIE, "emulator's virtual link", CableKind::Virtual},
    {"tie", CABLE_TIE, "emulator's virtual link", CableKind::Virtual},
    {"vti", CABLE_VTI, "VTi's virtual link", CableKind::Virtual},
};

struct CalcName {
  const char* name;  // as cable names are compared
  CalcModel model;
  const char* shown;
};

// The rows "ti89" and "ti89t" must stay: SendCalcFile looks them up as its defaults and uses the
// result without a null check.
constexpr CalcName kCalcs[] = {
    {"ti89", CALC_TI89, "TI-89"},
    {"89", CALC_TI89, "TI-89"},
    {"ti89t", CALC_TI89T, "TI-89 Titanium"},
    {"ti89titanium", CALC_TI89T, "TI-89 Titanium"},
    {"89t", CALC_TI89T, "TI-89 Titanium"},
    {"titanium", CALC_TI89T, "TI-89 Titanium"},
    {"ti92plus", CALC_TI92P, "TI-92 Plus"},
    {"ti92+", CALC_TI92P, "TI-92 Plus"},
    {"ti92p", CALC_TI92P, "TI-92 Plus"},
    {"92+", CALC_TI92P, "TI-92 Plus"},
    {"92plus", CALC_TI92P, "TI-92 Plus"},
    {"v200", CALC_V200, "Voyage 200"},
    {"voyage200", CALC_V200, "Voyage 200"},
};

// Lets users spell names freely: "TI-89 Titanium" becomes "ti89titanium". A plus sign is kept, so
// "TI-92+" becomes "ti92+". Only ASCII capitals are lowered, whatever the locale.
std::string Normalised(const std::string& name) {
  std::string plain;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    plain += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return plain;
}

// Matches the whole name, not a beginning of it. The result points into the constant table, so
// nobody frees it; null means an unknown name.
const CableName* FindCable(const std::string& name) {
  for (const CableName& cable : kCables) {
    if (Normalised(name) == cable.name) return &cable;
  }
  return nullptr;
}

// FindUsbCable reports CABLE_SLV or CABLE_USB, and both have rows here, so its caller can use the
// result without a null check.
const CableName* CableOfModel(CableModel model) {
  for (const CableName& cable : kCables) {
    if (cable.model == model) return &cable;
  }
  return nullptr;
}

const CalcName* FindCalc(const std::string& name) {
  for (const CalcName& calc : kCalcs) {
    if (Normalised(name) == calc.name) return &calc;
  }
  return nullptr;
}

// The libraries report through glib's log; their texts are for their own
// developers, so they are shown only when asked for.
void DropLibraryLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

// The link libraries call back without a context: one send per process.
struct Progress {
  std::FILE* err = nullptr;
  bool terminal = false;
  // True while a progress line without its newline stands on the terminal; whoever writes next
  // must end it first.
  bool shown = false;
  // Starts at -1 so that 0% already counts as a change and is printed.
  int lastPercent = -1;
  std::string label;
  uint32_t packetsReceived = 0;
};
Progress progress;
// The library is given this object's address and writes its counts here during the send, so it has
// to outlive the calculator handle.
CalcUpdate update;

// Stands in for the callbacks that need no action, so that the library has a function to call for
// each.
void Ignore() {}

// The data packet is the one long enough to show progress for.
void ShowProgress() {
  // Without a terminal the carriage returns would only litter a log; a total of zero or less can't
  // be divided by.
  if (!progress.terminal || update.max1 <= 0) return;
  // Widened to 64 bits before multiplying, so a large count can't overflow. With cnt1 300 and max1
  // 1200 this gives 25.
  int percent = static_cast<int>(int64_t{update.cnt1} * 100 / update.max1);
  if (percent > 100) percent = 100;
  if (percent == progress.lastPercent) return;
  progress.lastPercent = percent;
  // The carriage return and the fixed width of the number make each print cover the one before it.
  std::fprintf(progress.err, "\r%s: %3d%%", progress.label.c_str(), percent);
  std::fflush(progress.err);
  progress.shown = true;
}

void EndProgressLine() {
  if (!progress.shown) return;
  std::fputc('\n', progress.err);
  progress.shown = false;
}

// Counts what came back from the calculator: a time-out before anything
// came is no calculator at all.
int CountReceived(CalcHandle*, uint32_t, const CalcEventData* event, void*) {
  switch (event->type) {
    case CALC_EVENT_TYPE_AFTER_RECV_DBUS_PKT_HEADER:
    case CALC_EVENT_TYPE_AFTER_RECV_DUSB_RPKT:
      // A header that arrived with an error is no proof that a calculator is there, so it isn't
      // counted.
      if (event->retval == 0) ++progress.packetsReceived;
      break;
    default:
      break;
  }
  // The event's own result goes back unchanged, so that counting has no say in whether the
  // transfer goes on.
  return event->retval;
}

// The libraries' own text for an error, first line only, without its "Msg: ".
std::string LibraryText(int error) {
  char* message = nullptr;
  // The number may belong to either library, so the second is asked when the first doesn't know
  // it; when neither does, the bare number is shown.
  if (ticalcs_error_get(error, &message) != 0 && ticables_error_get(error, &message) != 0) {
    return "error " + std::to_string(error);
  }
  std::string text = message != nullptr ? message : "";
  ticalcs_error_free(message);
  if (text.starts_with("Msg: ")) text.erase(0, 5);
  // The cause the libraries add speaks to their own developers.
  size_t end = std::min(text.find('\n'), text.find("Cause:"));
  // npos is the largest size_t, so the smaller of the two searches is the mark that comes first,
  // and npos only when neither is there.
  if (end != std::string::npos) text.erase(end);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

std::string PermissionAdvice(const CableName& cable, int port) {
  switch (cable.kind) {
    case CableKind::Usb:
      return "no permission to use the " + std::string(cable.shown) +
             ": Debian gives a calculator's USB cable to the user logged in at the computer itself, so unplug it "
             "and plug it in again while logged in there (over ssh, or as another user, send as that user or as "
             "root)";
    case CableKind::Serial:
      // Ports count from 1 but the system's devices from 0: port 1 is /dev/ttyS0. The parallel
      // case below counts the same way.
      return "no permission to use the " + std::string(cable.shown) + " on /dev/ttyS" + std::to_string(port - 1) +
             ": add yourself to the group dialout (sudo adduser $USER dialout), then log out and in again";
    case CableKind::Parallel:
      return "no permission to use the " + std::string(cable.shown) + " on /dev/parport" + std::to_string(port - 1) +
             ": add yourself to the group lp (sudo adduser $USER lp), then log out and in again";
    case CableKind::Virtual:
      break;
  }
  return "no permission to use the " + std::string(cable.shown);
}

// Why the cable could not be opened, for a user.
std::string CableProblem(const CableName& cable, int port, int error, int systemError) {
  // systemError is the errno left by the attach. It matters for the codes that say just that a
  // port didn't open, where it tells a lack of permission from a wrong port.
  const bool denied = systemError == EACCES || systemError == EPERM;
  switch (error) {
    case kErrorUsbFileSystem:
    case kErrorLibusbOpen:
    case kErrorRoot:
    case kErrorTtyDevice:
    case kErrorParallelDevice:
      return PermissionAdvice(cable, port);
    case kErrorTtyOpen:
    case kErrorPptOpen:
    case kErrorGryOpen:
      if (denied) return PermissionAdvice(cable, port);
      return "the " + std::string(cable.shown) + " on port " + std::to_string(port) +
             " cannot be opened: is it plugged in, and is it this port (--port N)?";
    case kErrorLibusbClaim:
      return "the " + std::string(cable.shown) + " is in use by another program; close it and send again";
    case kErrorNoCable:
    case kErrorProbeFailed:
    case kErrorNotOpen:
      return "no " + std::string(cable.shown) + " found on port " + std::to_string(port) +
             ": plug it in, or name the cable that is with --cable";
    default:
      return "the " + std::string(cable.shown) + " cannot be opened: " + LibraryText(error);
  }
}

bool IsTimeout(int error) { return error == ERROR_READ_TIMEOUT || error == ERROR_WRITE_TIMEOUT; }

// Tells an answer of "no" from a broken transfer. The range of codes sent by the calculator
// includes both its ends.
bool IsRefusal(int error) {
  return error == kErrorVarRejected || error == kErrorNack || error == kErrorOutOfMemory || error == kErrorVarVersion ||
         (error >= kErrorCalcFirst && error <= kErrorCalcLast);
}

// A cable plugged in by USB that the libraries know: a SilverLink, or the
// TI-89 Titanium's own cable. Serial and parallel cables can't be seen
// without talking through them, so they are named with --cable.
// With wanted given, only a cable of that model as port wantedPort (its
// place among the calculators' USB devices) counts.
bool FindUsbCable(CableModel& model, int& port, CableModel wanted = CABLE_NUL, int wantedPort = 0) {
  int* devices = nullptr;
  int count = 0;
  if (ticables_get_usb_devices(&devices, &count) != 0 || devices == nullptr) return false;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    // Other devices are passed over but still take up a place: with a different calculator first
    // and a SilverLink second, the SilverLink is port 2.
    if (devices[i] != PID_TIGLUSB && devices[i] != PID_TI89TM) continue;
    model = devices[i] == PID_TIGLUSB ? CABLE_SLV : CABLE_USB;
    port = i + 1;
    // model and port are set before this test, so after a false result they may hold a cable that
    // wasn't wanted; use them only when the function returns true.
    found = wanted == CABLE_NUL || (model == wanted && port == wantedPort);
  }
  ticables_free_usb_devices(devices);
  return found;
}

// Ends a progress line first, so the message starts on its own line. Returns the exit status 2, so
// that callers can return its result directly.
int Fail(const std::string& program, const std::string& reason) {
  EndProgressLine();
  std::fprintf(progress.err, "%s: %s\n", program.c_str(), ShowForMessage(reason, std::string::npos).c_str());
  return 2;
}

}  // namespace

// Shown when a name isn't known, so it has to be kept in step with kCables, as the list below with
// kCalcs.
const char kCableNames[] =
    "SilverLink, USB (the TI-89 Titanium's own cable), BlackLink, GrayLink, parallel, TiEmu, VTi";
const char kCalcNames[] = "TI-89, TI-89T (Titanium), TI-92+ (Plus), V200 (Voyage 200)";

// Returns 0 once the level is sent and reported, else 2 with one message on err. Names are checked
// before the libraries start, so a misspelt one costs nothing.
int SendCalcFile(const CalcFile& file, const LinkRequest& request, const std::string& program, std::FILE* err) {
  progress = Progress{};
  progress.err = err;
  progress.terminal = isatty(fileno(err)) != 0;
  // The variable only has to exist, even if empty, for the libraries' log to stay visible.
  if (std::getenv("QUILLMOOR_DEBUG") == nullptr) g_log_set_default_handler(DropLibraryLog, nullptr);

  const CableName* cable = nullptr;
  int port = request.port;
  if (!request.cableName.empty()) {
    cable = FindCable(request.cableName);
    if (cable == nullptr) {
      return Fail(program,
                  "no cable is called " + QuoteForMessage(request.cableName) + "; the cables are " + kCableNames);
    }
    // Port 0 means none was given. A cable that was named gets port 1; one that is found gets the
    // port where it was found.
    if (port == 0) port = 1;
  }
  const CalcName* calc = nullptr;
  if (!request.calcModel.empty()) {
    calc = FindCalc(request.calcModel);
    if (calc == nullptr) {
      return Fail(program, "no calculator is called " + QuoteForMessage(request.calcModel) + "; the calculators are " +
                               kCalcNames);
    }
  }

  ticables_library_init();
  tifiles_library_init();
  ticalcs_library_init();
  // Declared before Handles and so destroyed after it: the handles must be gone before their
  // libraries shut down, on every return below.
  struct Libraries {
    ~Libraries() {
      ticalcs_library_exit();
      tifiles_library_exit();
      ticables_library_exit();
    }
  } libraries;

  if (cable == nullptr) {
    CableModel model = CABLE_NUL;
    int found = 0;
    if (!FindUsbCable(model, found)) {
      return Fail(program,
                  "no link cable found: plug in the SilverLink (or the TI-89 Titanium's USB cable), or name a "
                  "serial or parallel cable with --cable NAME and --port N");
    }
    cable = CableOfModel(model);
    // A port the user gave is kept. With --port 2 and a lone SilverLink at port 1, the check
    // before opening then reports that none is plugged in as port 2.
    if (port == 0) port = found;
  }
  if (calc == nullptr) calc = FindCalc(cable->model == CABLE_USB ? "ti89t" : "ti89");
  if (cable->model == CABLE_USB && calc->model != CALC_TI89T) {
    return Fail(program, std::string("the ") + calc->shown +
                             " has no USB port of its own; it takes a SilverLink or a serial cable (--cable)");
  }
  // The Titanium's own USB port needs a separate model for the handle, while the content keeps the
  // plain calculator model.
  const CalcModel model = cable->model == CABLE_USB ? CALC_TI89T_USB : calc->model;

  CableHandle* link = ticables_handle_new(cable->model, static_cast<CablePort>(port));
  CalcHandle* handle = ticalcs_handle_new(model);
  FileContent* content = tifiles_content_create_regular(calc->model);
  // Takes over all three at once, before the null check, so that those that were created are
  // released if another failed. The cable is detached before either handle is deleted, and only if
  // the attach succeeded.
  struct Handles {
    CableHandle* link;
    CalcHandle* handle;
    FileContent* content;
    bool attached = false;
    ~Handles() {
      if (attached) ticalcs_cable_detach(handle);
      if (handle != nullptr) ticalcs_handle_del(handle);
      if (link != nullptr) ticables_handle_del(link);
      if (content != nullptr) tifiles_content_delete_regular(content);
    }
  } handles{link, handle, content};
  if (link == nullptr || handle == nullptr || content == nullptr) {
    return Fail(program, "the link libraries could not start");
  }

  // The variable exactly as checked: its folder, name and bytes from the
  // file, nothing the libraries read again.
  const CalcString& level = file.contents;
  VarEntry* entry = tifiles_ve_create();
  if (entry == nullptr) return Fail(program, "out of memory");
  std::snprintf(entry->folder, sizeof entry->folder, "%s", level.folder);
  std::snprintf(entry->name, sizeof entry->name, "%s", kCalcVariableName);
  entry->type = kCalcStringType;
  entry->attr = ATTRB_NONE;
  entry->size = level.variableLength;
  entry->data = static_cast<uint8_t*>(tifiles_ve_alloc_data(level.variableLength));
  if (entry->data == nullptr) {
    // The entry isn't part of content yet, so it has to be deleted here; once added below, it is
    // freed together with content.
    tifiles_ve_delete(entry);
    return Fail(program, "out of memory");
  }
  std::memcpy(entry->data, level.variable, level.variableLength);
  tifiles_content_add_entry(content, entry);

  update = CalcUpdate{};
  update.start = update.stop = update.refresh = update.label = Ignore;
  update.pbar = ShowProgress;
  ticalcs_update_set(handle, &update);
  ticalcs_calc_set_event_hook(handle, CountReceived);

  // What is plugged in by USB is known before it is opened: a missing cable
  // is told from one that may not be opened.
  if (cable->kind == CableKind::Usb) {
    CableModel found = CABLE_NUL;
    int foundPort = 0;
    if (!FindUsbCable(found, foundPort, cable->model, port)) {
      return Fail(program, "no " + std::string(cable->shown) + " is plugged in" +
                               (port > 1 ? " as port " + std::to_string(port) : std::string()) +
                               ": plug it into the computer, or name the cable that is with --cable");
    }
  }
  // A virtual link's other end, an emulator, must be there already.
  if (cable->kind == CableKind::Virtual) {
    // A failed probe and an empty link get the same message, as the remedy is the same.
    int present = 0;
    if (ticables_cable_probe(link, &present) != 0 || present == 0) {
      return Fail(program, "no calculator answered: nothing is at the other end of the " + std::string(cable->shown) +
                               "; start the emulator first");
    }
  }
  // Cleared so that a value left by an earlier call isn't taken for a denied permission in
  // CableProblem.
  errno = 0;
  int error = ticalcs_cable_attach(handle, link);
  if (error != 0) return Fail(program, CableProblem(*cable, port, error, errno));
  handles.attached = true;

  const std::string shownFile = ShowForMessage(file.name, std::string::npos);
  const std::string where = std::string("the ") + calc->shown + " through the " + cable->shown;
  progress.label = "Sending " + shownFile + " to " + where;
  error = ticalcs_calc_send_var(handle, MODE_NORMAL, content);
  if (error != 0) {
    // This case must come before the plain time-out: both carry the same error codes, and only the
    // packet count tells silence from the start from a link lost midway.
    if (IsTimeout(error) && progress.packetsReceived == 0) {
      return Fail(program, "no calculator answered through the " + std::string(cable->shown) +
                               ": check that the cable is pushed all the way into the calculator's link port, that "
                               "the calculator is on and shows its home screen, and that it is a " +
                               calc->shown + " (or name it with --calc)");
    }
    if (IsTimeout(error)) {
      return Fail(program, "the calculator stopped answering while " + shownFile +
                               " was sent (a time-out): keep the cable still and send it again");
    }
    if (IsRefusal(error)) {
      return Fail(program, "the calculator refused \"" + std::string(level.folder) + "\\" + kCalcVariableName +
                               "\": " + LibraryText(error) +
                               " (a locked or archived abcd, or too little free memory, is a usual reason)");
    }
    return Fail(program, "sending " + shownFile + " failed: " + LibraryText(error));
  }
  // The last callback may have come before the end, so the line is completed at 100%; it is
  // skipped where no progress was shown.
  if (progress.shown) {
    std::fprintf(err, "\r%s: 100%%\n", progress.label.c_str());
    progress.shown = false;
  }
  std::printf("%s sent to %s: string \"%s\" in folder \"%s\", %d %s, %u level bytes\n", shownFile.c_str(),
              where.c_str(), kCalcVariableName, level.folder, level.levelCount,
              level.levelCount == 1 ? "level" : "levels", static_cast<unsigned>(level.levelLength));
  // A report that can't be written, on a full disk for instance, also gives 2, although the
  // calculator has the level by then.
  return std::fflush(stdout) == 0 ? 0 : 2;
}
