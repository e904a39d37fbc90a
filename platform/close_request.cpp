/*
 * Latches outside close requests in one sig_atomic_t flag that a signal handler may write.
 */
#include "platform/close_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t closeRequested = 0;

}  // namespace

void PostOutsideCloseRequest() { closeRequested = 1; }

bool OutsideCloseRequested() { return closeRequested != 0; }
