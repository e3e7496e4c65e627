// Signals during a module function's call, in one place. The core counts
// its work and runs the installed check every few tens of microseconds; the
// check knows whether the pass in progress reads the caller's memory.
//
// - Over memory the call owns (its copies, converted lists, everything after
//   a fit's first pass), the check runs the interpreter's signal handlers:
//   one that raises ends the call with its exception, whatever the signal;
//   one that returns lets the call go on where it was.
// - Over the caller's memory (a buffer read in place or being converted),
//   no Python code may run: a handler could free or rewrite that memory, or
//   let another thread do so. The check only takes a pending SIGINT, which
//   stops the pass; the call lets go of the caller's memory, runs the SIGINT
//   handler once (and any other pending handler), and unless one raised,
//   runs the pass that stopped again from its start. What it converted or
//   copied into storage of its own is kept: a one-shot iterable is never
//   read twice, and no pass over the caller's memory is made again once it
//   has ended. Near its end a pass is not stopped (kUnstoppableTail): the
//   SIGINT handler then runs at the first check over owned memory. Other
//   signals always wait for that check.
// - Before every write to file descriptor 2, and whenever a signal cuts a
//   blocked one short, the check runs too, so a handler can end the wait.
#pragma once

#include <type_traits>

#include "cancellation/interrupt.h"
#include "py_error.h"

namespace curvalo::py {

// The check installed for a call: true to stop a pass over the caller's
// memory for a SIGINT; throws the exception a signal handler raised.
bool signal_check(cancellation::Reading reading);

// After a pass stopped for SIGINT and the call has let go of the caller's
// memory: runs the SIGINT handler the interpreter holds, as the interpreter
// would have, then the other pending handlers. Throws what one raised.
void run_handlers_after_interrupt();

// Runs `body` with the check installed. When a pass over the caller's
// memory stops for SIGINT, `let_go()` drops whatever the call still reads
// in place, the handlers run, and the body runs again: it keeps what it
// owns already and takes the views it dropped afresh. Nothing observable
// happens before a body's last pass over the caller's memory, so nothing is
// written twice.
template <class Body, class LetGo>
std::invoke_result_t<Body> heeding_signals(Body&& body, LetGo&& let_go) {
  const cancellation::InterruptScope scope(&signal_check);
  for (;;) {
    try {
      return body();
    } catch (const cancellation::Interrupted&) {
      let_go();
      run_handlers_after_interrupt();
    }
  }
}

}  // namespace curvalo::py
