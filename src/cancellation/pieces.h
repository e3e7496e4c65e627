// The piece-by-piece loop of a long pass: each piece is worked through,
// then its work is counted, so that a pass over millions of items hears
// signals inside, not only between passes.
#pragma once

#include <algorithm>
#include <cstddef>

#include "cancellation/interrupt.h"

namespace curvalo::cancellation {

// Items per piece: small enough that a piece takes some microseconds, a
// multiple of every block a kernel works through (a piece boundary never
// splits one), and no part of any result: every sum carries its order
// across pieces.
inline constexpr std::size_t kPieceItems = std::size_t{1} << 13;

// The plain count of work; a pass over the caller's memory counts through
// its CallerMemoryPass instead, which has the same note().
struct WorkCount {
  void note(std::size_t units) const { note_work(units); }
};

// Runs `piece(begin, end)` over [from, to) piece by piece, counting
// `units_per_item` units of work for each item of a piece once it is done.
template <class Piece, class Count = const WorkCount&>
void in_pieces(std::size_t from, std::size_t to, std::size_t units_per_item, Piece&& piece,
               Count&& count = WorkCount{}) {
  for (std::size_t begin = from; begin < to; begin += kPieceItems) {
    const std::size_t end = std::min(to, begin + kPieceItems);
    piece(begin, end);
    count.note((end - begin) * units_per_item);
  }
}

}  // namespace curvalo::cancellation
