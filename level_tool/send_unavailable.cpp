#include "level_tool/level_report.h"
#include "level_tool/send_command.h"

// The link libraries are built for Linux only: Windows has link software
// of its own.
int RunSend(const ToolOptions&, std::FILE*, std::FILE* err) {
  return ReportToolError(err,
                         "send is not available on Windows; send abcd.89s with TiLP or TI's TI Connect, the link "
                         "software for the TI-89 and TI-92 Plus on Windows");
}
