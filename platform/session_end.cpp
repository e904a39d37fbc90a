/*
 * Holds one handler and calls it on a report; without one, nothing happens.
 */
#include "platform/session_end.h"

namespace {

SessionEndHandler sessionEndHandler = nullptr;

}  // namespace

void SetSessionEndHandler(SessionEndHandler handler) { sessionEndHandler = handler; }

void ReportSessionEnd() {
  if (sessionEndHandler != nullptr) sessionEndHandler();
}
