#pragma once

#include <chrono>
#include <cstddef>

// How the work is cut into chunks, tasks and batches: the values that trade
// speed against memory or idle threads and change no result. The scans, both
// searches and both spaces read them from here. Each says what it trades
// and, where it replaced another, the value before.
namespace quarn::tuning {

// ---- The team ----

// A split gives each thread at most this many chunks, so that uneven chunks
// even out; more chunks only add tasks to take.
constexpr std::size_t chunks_per_thread = 4;

// Runs come in quick succession during a search and from call to call, and
// waking a sleeping thread costs more than a short wait: a thread watches for
// its next run this long before it sleeps. Longer saves more wake-ups and
// keeps more cores spinning while the caller does other work; it replaced a
// count of spin rounds (4,000, then 20,000).
constexpr std::chrono::microseconds watch_time{500};

// Idle teams kept for the next call: starting threads costs more than many a
// call. Each kept team holds its threads, so a caller alternating between
// more sizes than this, or between sizes whose threads add up to more than
// the cores, starts teams again.
constexpr std::size_t most_idle_teams = 4;

// ---- The scans (below the least size of a chunk, a split costs more than it
// saves) ----

// The first-occurrence scan reads each sequence only until its symbols are
// found, so a chunk pays for its task with enough sequences and enough
// symbols both. It was 1,024 sequences alone, which left a database of a few
// hundred long sequences on one thread.
constexpr std::size_t seed_chunk_least_sequences = 64;
constexpr std::size_t seed_chunk_least_symbols = 16384;

// The window scan for candidates mostly stops within a few entries, once
// every symbol is in: this many entries are read in order before any split,
// and a chunk of the rest holds at least as many.
constexpr std::size_t window_chunk_least_entries = 2048;

// Reading the database's distinct symbols: a chunk of this many bytes,
// read a block at a time. A block whose lowest and highest bytes lie in a run
// of byte values already seen is skipped after one vector pass; a larger
// block skips more at once, a smaller one reads less twice where a new byte
// shows.
constexpr std::size_t symbol_read_chunk_least_bytes = std::size_t{1} << 18;
constexpr std::size_t symbol_read_block = 4096;

// The search reads the database's distinct symbols once it has extended
// entries to 1/this of the database's symbols, so that the read costs little
// beside the search. It replaced a rule of one entry read in full per 64
// symbols, the cost of the read as estimated then; a small alphabet also
// spares its window scans once the symbols are known.
constexpr std::size_t database_symbols_read_divisor = 8;

// Both locate operations read whole sequences, up to the first match, and
// hand their chunks on in sequence order as they are done. Smaller chunks
// split smaller databases over the team and hand their first parts on sooner,
// at a task each; it was 2,048 sequences.
constexpr std::size_t locate_chunk_least_sequences = 256;
// A locate's parts are copied into its result side by side on the team from
// this many entries; fewer copy faster than the team wakes.
constexpr std::size_t shared_join_least_entries = 8192;

// The scans make room for their entries this many items at a time: no write
// tests for room, and no projection keeps more than this many entries spare,
// which kept the command line's peak memory where it was before the writer.
constexpr std::size_t entry_room_items = 256;

// ---- Extending a batch of patterns ----

// A batch's entries are cut into chunks_per_thread chunks per thread over the
// whole batch, so that a batch of small projections keeps the team as busy as
// one large projection; no chunk holds fewer entries than this. It was a
// fixed 4,096 entries a chunk per pattern.
constexpr std::size_t extension_chunk_least_entries = 256;

// ---- The best-first search ----

// Patterns worked out ahead per thread: one worked out ahead may never be
// taken. Two keep the team busy with little work thrown away; eight a thread
// were tried and went back to two.
constexpr std::size_t best_first_patterns_ahead_per_thread = 2;

// The entries a best-first batch holds per thread, few enough that the
// extensions waiting for their turn stay a small part of the memory.
constexpr std::size_t best_first_entries_per_thread = 32768;

// The queue's heap is read for patterns to work out ahead at most this many
// slots per pattern a batch holds: more reading finds more patterns due ahead
// in a queue of many narrow ones, at the cost of the reading itself.
constexpr std::size_t best_first_reads_per_pattern = 8;

// Until k results are in, a pattern is worked out ahead only with at least
// 1/this of the front's entries: the front's children often come before
// narrower patterns.
constexpr std::size_t best_first_front_share_divisor = 2;

// ---- The exact search ----

// The growth bounds of the seeds are worked out this many seeds a task at
// least: a vocabulary's seeds number thousands, most of a few entries.
constexpr std::size_t seed_bound_chunk_least_seeds = 256;

// A batch holds enough patterns and entries per thread to keep the team busy
// through the rounds it takes; more would extend patterns that the results of
// the batch before could have ruled out. Alone, a thread takes one pattern at
// a time.
constexpr std::size_t exact_patterns_per_thread = 16;
constexpr std::size_t exact_entries_per_thread = 16384;

// ---- The search over shards ----

// A round trip to the shards costs far more than the work of a pattern: a
// batch is as wide as this many threads. It was 16; 48 takes fewer round
// trips.
constexpr std::size_t remote_batch_width = 48;
// Patterns worked out ahead per unit of that width: more save round trips,
// and extend more patterns that may never be taken.
constexpr std::size_t remote_patterns_ahead_per_width = 8;

}  // namespace quarn::tuning
