// zelctl assign: gives meters that all leave the factory at one station a station each, one
// after another, as an installer connects them.
#pragma once

#include <string>
#include <vector>

#include "comm/connection.h"

// Over `channel` (closed; `linkName` names it in messages): waits for a meter at `from`,
// looking again and again; takes the next station of `to` at which nothing answers, moves the
// meter there (WriteRS485Params, keeping its port configuration), reads it back there, prints
// one JSON object for it on stdout (`station`, `from`, `portConfig`, `model`, `modelName`,
// `hwVersion`, `swVersion`, `verified`, `error`) and waits for the next. After a meter that
// could not be moved, it first waits for `from` to fall silent (the meter taken away).
// Progress goes to stderr. Ends at SIGINT or SIGTERM (a move under way is finished first; a
// second signal cuts it short) or when `to` is used up, with a summary on stderr. Exit 0 when
// every meter found was moved and verified, 2 when one was not (or no station of `to` was left
// for a meter), 1 when the link cannot be opened.
int RunAssign(XCConnection& channel, const std::string& linkName, int from,
              const std::vector<int>& to);
