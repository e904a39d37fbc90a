// A stand-in for a TI-89 at the far end of the link libraries' virtual
// cable (the one an emulator takes, port 1), for the send tests. It takes
// one variable as the calculator does in silent mode: the request to send,
// its acknowledgement and the go-ahead, the data, the end. It prints "ready"
// once the cable is open, then, once a variable has come, "received
// FOLDER\NAME type 0xTT N bytes", writing its bytes to OUT. With --refuse it
// answers the request as a calculator does whose abcd is locked. It keeps
// its end of the cable open until its standard input ends: the virtual
// cable reads nothing once one end has closed, so the sender must have
// taken the last answer, and ended, first.
//   stand_in_calculator OUT [--refuse]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define restrict __restrict
#include <ticables.h>
#include <ticalcs.h>
#include <tifiles.h>
// After ticalcs.h, which defines what they need.
#include <dbus_pkt.h>
#undef restrict

namespace {

constexpr uint8_t kCalcToComputer = DBUS_MID_TI89_PC;
// The code a TI-89 sends for a variable it can't overwrite.
constexpr uint8_t kLockedVariable = 0x1E;

// Until the test has seen the sender end.
void HoldTheCable() {
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
}

int Stop(const char* what, int error) {
  std::fprintf(stderr, "stand-in calculator: %s (error %d)\n", what, error);
  return 1;
}

void DropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Stop("usage: stand_in_calculator OUT [--refuse]", 0);
  const bool refuse = argc > 2 && std::strcmp(argv[2], "--refuse") == 0;
  g_log_set_default_handler(DropLog, nullptr);
  ticables_library_init();
  tifiles_library_init();
  ticalcs_library_init();
  CableHandle* cable = ticables_handle_new(CABLE_TIE, PORT_1);
  CalcHandle* calc = ticalcs_handle_new(CALC_TI89);
  if (cable == nullptr || calc == nullptr) return Stop("no handles", 0);
  int error = ticalcs_cable_attach(calc, cable);
  if (error != 0) return Stop("the virtual cable can't be opened", error);
  std::printf("ready\n");
  std::fflush(stdout);

  // The cable reads nothing until the other end has opened it too.
  for (;;) {
    CableStatus status = STATUS_NONE;
    error = ticables_cable_check(cable, &status);
    if (error != 0) return Stop("the cable can't be watched", error);
    if (status & STATUS_RX) break;
    usleep(10000);
  }

  std::vector<uint8_t> packet(65536 + 6);
  uint8_t host = 0, command = 0;
  uint16_t length = 0;
  error = dbus_recv(calc, &host, &command, &length, packet.data());
  if (error != 0 || command != DBUS_CMD_RTS) return Stop("no request to send", error != 0 ? error : command);
  const uint32_t size = packet[0] | (packet[1] << 8) | (packet[2] << 16) | (uint32_t{packet[3]} << 24);
  const uint8_t type = packet[4];
  const std::string name(reinterpret_cast<const char*>(packet.data() + 6), packet[5]);

  error = dbus_send(calc, kCalcToComputer, DBUS_CMD_ACK, 2, nullptr);
  if (refuse) {
    uint8_t skip[3] = {DBUS_REJ_SKIP, 0, kLockedVariable};
    if (error == 0) error = dbus_send(calc, kCalcToComputer, DBUS_CMD_SKP, 3, skip);
    if (error != 0) return Stop("the refusal failed", error);
    std::printf("refused %s\n", name.c_str());
    HoldTheCable();
    return 0;
  }
  if (error == 0) error = dbus_send(calc, kCalcToComputer, DBUS_CMD_CTS, 2, nullptr);
  if (error == 0) error = dbus_recv(calc, &host, &command, &length, packet.data());
  if (error != 0 || command != DBUS_CMD_ACK) return Stop("no acknowledgement of the go-ahead", error);
  error = dbus_recv(calc, &host, &command, &length, packet.data());
  if (error != 0 || command != DBUS_CMD_XDP) return Stop("no data", error != 0 ? error : command);
  // Four bytes of zeros come before the variable.
  std::vector<uint8_t> variable(packet.begin() + 4, packet.begin() + length);
  error = dbus_send(calc, kCalcToComputer, DBUS_CMD_ACK, 2, nullptr);
  if (error == 0) error = dbus_recv(calc, &host, &command, &length, packet.data());
  if (error != 0 || command != DBUS_CMD_EOT) return Stop("no end of transmission", error);
  error = dbus_send(calc, kCalcToComputer, DBUS_CMD_ACK, 2, nullptr);
  if (error != 0) return Stop("the last acknowledgement failed", error);

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(variable.data(), 1, variable.size(), out) != variable.size() ||
      std::fclose(out) != 0) {
    return Stop("the variable can't be written", 0);
  }
  std::printf("received %s type 0x%02X %u bytes (announced %u)\n", name.c_str(), type,
              static_cast<unsigned>(variable.size()), static_cast<unsigned>(size));
  HoldTheCable();
  ticalcs_cable_detach(calc);
  ticalcs_handle_del(calc);
  ticables_handle_del(cable);
  return 0;
}
