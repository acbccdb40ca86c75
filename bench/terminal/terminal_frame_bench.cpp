// Decoding terminal frames of 1 KiB, 16 KiB, 256 KiB and 1 MiB, plain and compact, with and
// without a 256-entry palette, natively and into CoreTerminalFrame (reported apart), beside a
// baseline in the same run doing the same essential work without the checks: a plain loop that
// walks the same bytes twice, as the native decode does, and in its second walk writes the same
// cell records and calls the same callback, and reads every palette entry into the record the
// palette is read into, since the native decode must read every entry to check it (a check makes
// sure it reads them right). The native decode should stay within 1.3 times the baseline and
// CoreTerminalFrame within 4 times the native decode at every shape, and the cost per byte of
// both should stay flat (within 1.3 times either way) from 1 KiB to 1 MiB: each iteration reads
// about 1 MiB, decoding a smaller frame as often as needed.
#include "bench/support/goal_summary.h"
#include "core/terminal/terminal_frame.h"
#include "native/testing/terminal_frame_builder.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <map>
#include <pelko/terminal.h>
#include <string>
#include <tuple>
#include <vector>

namespace {

using pelko::test_support::TerminalBytes;
using pelko::test_support::TerminalFrameBuilder;
using pelko::test_support::TerminalOps;
using pelko::test_support::TerminalPlainCell;

constexpr std::size_t kPerIteration = 1 << 20;
const std::int64_t kSizes[] = {1 << 10, 16 << 10, 256 << 10, 1 << 20};

// A plain row: ASCII cells with a wide character and its continuation every sixteen cells, and
// colours and flags that change every eight.
std::vector<TerminalPlainCell> plainCells(std::size_t columns, std::size_t row) {
    std::vector<TerminalPlainCell> cells;
    for (std::size_t i = 0; i < columns; ++i) {
        const auto style = static_cast<std::uint32_t>((i / 8 + row) % 7);
        if (i % 16 == 14 && i + 1 < columns) {
            cells.emplace_back("\xE4\xB8\x80", 2, 0x01000000 | style, 0x02102030, 1);
            cells.emplace_back("", 0, 0x01000000 | style, 0x02102030, 1);
            ++i;
        } else {
            cells.emplace_back(std::string(1, static_cast<char>('a' + (i + row) % 26)), 1,
                               0x01000000 | style, 0, static_cast<std::uint16_t>(style));
        }
    }
    return cells;
}

// A compact row in patterns of eight cells: a style, a run of four characters, and four cells
// whose texts are nine bytes (a letter and four combining accents).
TerminalOps compactOps(std::size_t columns, std::size_t row) {
    TerminalOps ops;
    const std::string marked = "e\xCC\x81\xCC\x82\xCC\x83\xCC\x84";
    for (std::size_t made = 0; made < columns;) {
        ops.style(0x01000000 | static_cast<std::uint32_t>((made + row) % 7), 0x02000000, 3);
        const std::size_t run = std::min<std::size_t>(4, columns - made);
        ops.run(std::string("wxyz").substr(0, run));
        made += run;
        for (int k = 0; k < 4 && made < columns; ++k, ++made)
            ops.cell(1, marked);
    }
    return ops;
}

TerminalBytes buildFrame(std::size_t size, bool compact, bool palette) {
    TerminalFrameBuilder frame;
    frame.columns = size <= (16 << 10) ? 80 : 500;
    frame.rows = 300;
    std::size_t bytes = 60;
    for (std::uint16_t row = 0; bytes < size && row < frame.rows; ++row) {
        if (compact)
            frame.compactRow(row, frame.columns, compactOps(frame.columns, row));
        else
            frame.plainRow(row, plainCells(frame.columns, row));
        bytes += frame.rowRecords.back().size();
    }
    if (palette) {
        std::vector<std::pair<std::uint8_t, std::uint32_t>> entries;
        for (int i = 0; i < 256; ++i)
            entries.push_back({static_cast<std::uint8_t>(255 - i), 0x010203u * i & 0xFFFFFFu});
        frame.palette(entries);
    }
    return frame.bytes();
}

const TerminalBytes& frameFor(std::size_t size, bool compact, bool palette) {
    static std::map<std::tuple<std::size_t, bool, bool>, TerminalBytes> frames;
    auto [at, added] = frames.try_emplace({size, compact, palette});
    if (added)
        at->second = buildFrame(size, compact, palette);
    return at->second;
}

// What both decoders' callback does with a row: counts its cells and reads one text length, so
// the cells are looked at; and the palette entries each decoder read.
struct Tally {
    std::uint64_t cells = 0;
    std::uint64_t textBytes = 0;
    std::uint64_t paletteEntries = 0;
};

void tallyRow(void* context, std::uint16_t, bool, const pelko_terminal_cell* cells,
              std::uint32_t count) {
    auto& tally = *static_cast<Tally*>(context);
    tally.cells += count;
    if (count > 0)
        tally.textBytes += cells[count - 1].text_length;
}

constexpr std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

constexpr std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// One walk over a frame without any check; in the delivering walk, every cell is written as the
// native decoder writes it and the callback called per row, and every palette entry, which the
// native decoder must read to check it, is written as the record the palette is read into.
// Answers where the walk ended.
template <bool Deliver>
std::size_t walk(const std::uint8_t* f, pelko_terminal_cell* cells,
                 pelko_terminal_palette_entry* palette, Tally& tally) {
    const bool hasEncoding = f[4] == 5;
    const std::uint16_t rowCount = be16(f + 27);
    std::size_t at = 60;
    for (std::uint16_t r = 0; r < rowCount; ++r) {
        const std::uint16_t index = be16(f + at);
        const bool wrapped = f[at + 2] == 1;
        const std::uint16_t count = be16(f + at + 3);
        const bool compact = hasEncoding && f[at + 5] == 1;
        at += hasEncoding ? 6 : 5;
        if (!compact) {
            for (std::uint16_t i = 0; i < count; ++i) {
                const std::uint8_t length = f[at + 1];
                if constexpr (Deliver) {
                    pelko_terminal_cell& cell = cells[i];
                    cell.width = f[at];
                    cell.text_length = length;
                    std::memcpy(cell.text, f + at + 2, length);
                    const std::uint8_t* tail = f + at + 2 + length;
                    cell.foreground = be32(tail);
                    cell.background = be32(tail + 4);
                    cell.flags = be16(tail + 8);
                }
                at += 12u + length;
            }
        } else {
            std::uint32_t fg = 0, bg = 0;
            std::uint16_t flags = 0;
            for (std::size_t made = 0; made < count;) {
                const std::uint8_t lead = f[at++];
                if (lead < 0xC0) {
                    const std::uint8_t length = lead & 0x3F;
                    if constexpr (Deliver) {
                        pelko_terminal_cell& cell = cells[made];
                        std::memcpy(cell.text, f + at, length);
                        cell.text_length = length;
                        cell.width = lead >> 6;
                        cell.flags = flags;
                        cell.foreground = fg;
                        cell.background = bg;
                    }
                    at += length;
                    ++made;
                } else if (lead == 0xC0) {
                    fg = be32(f + at);
                    bg = be32(f + at + 4);
                    flags = be16(f + at + 8);
                    at += 10;
                } else {
                    const std::uint16_t n = be16(f + at);
                    at += 2;
                    if constexpr (Deliver) {
                        for (std::uint16_t k = 0; k < n; ++k) {
                            pelko_terminal_cell& cell = cells[made + k];
                            if (lead == 0xC1) {
                                cell = cells[made - 1];
                            } else {
                                cell.text[0] = f[at + k];
                                cell.text_length = 1;
                                cell.width = 1;
                                cell.flags = flags;
                                cell.foreground = fg;
                                cell.background = bg;
                            }
                        }
                    }
                    if (lead == 0xC2)
                        at += n;
                    made += n;
                }
            }
        }
        if constexpr (Deliver)
            tallyRow(&tally, index, wrapped, cells, count);
    }
    if (f[59] == 1) {
        const std::uint16_t count = be16(f + at);
        at += 2;
        if constexpr (Deliver) {
            for (std::uint16_t i = 0; i < count; ++i) {
                palette[i].index = f[at + 5u * i];
                palette[i].rgb = be32(f + at + 5u * i + 1);
            }
            tally.paletteEntries += count;
        }
        at += 5u * count;
    }
    return at;
}

[[gnu::noinline]] bool baselineDecode(const TerminalBytes& frame, Tally& tally) {
    pelko_terminal_cell cells[PELKO_TERMINAL_MAX_COLUMNS];
    pelko_terminal_palette_entry palette[PELKO_TERMINAL_PALETTE_MAX];
    if (walk<false>(frame.data(), cells, palette, tally) != frame.size())
        return false;
    walk<true>(frame.data(), cells, palette, tally);
    benchmark::DoNotOptimize(palette);
    return true;
}

// Whether the baseline's walk reads the palette entries the native palette entry reads.
bool baselineReadsThePalette(const TerminalBytes& frame) {
    pelko_terminal_cell cells[PELKO_TERMINAL_MAX_COLUMNS];
    pelko_terminal_palette_entry walked[PELKO_TERMINAL_PALETTE_MAX];
    pelko_terminal_palette_entry read[PELKO_TERMINAL_PALETTE_MAX];
    Tally tally;
    walk<true>(frame.data(), cells, walked, tally);
    std::uint32_t count = 0;
    if (pelko_terminal_frame_palette(frame.data(), static_cast<std::ptrdiff_t>(frame.size()), read,
                                     PELKO_TERMINAL_PALETTE_MAX, &count) != PELKO_OK ||
        tally.paletteEntries != count)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        if (walked[i].index != read[i].index || walked[i].rgb != read[i].rgb)
            return false;
    return true;
}

[[gnu::noinline]] bool nativeDecode(const TerminalBytes& frame, Tally& tally) {
    pelko_terminal_frame_info info;
    if (pelko_terminal_frame_decode(frame.data(), static_cast<std::ptrdiff_t>(frame.size()), &info,
                                    &tally, tallyRow) != PELKO_OK)
        return false;
    tally.paletteEntries += info.palette_entry_count;
    return true;
}

struct Case {
    const TerminalBytes* frame;
    std::size_t repeats;
    std::uint64_t cells;
    std::uint64_t paletteEntries;
};

Case caseOf(const benchmark::State& state) {
    const TerminalBytes& frame = frameFor(static_cast<std::size_t>(state.range(0)),
                                          state.range(1) != 0, state.range(2) != 0);
    Tally tally;
    nativeDecode(frame, tally);
    return {&frame, std::max<std::size_t>(1, kPerIteration / frame.size()), tally.cells,
            tally.paletteEntries};
}

template <bool (*Decode)(const TerminalBytes&, Tally&)> void runDecoder(benchmark::State& state) {
    const Case c = caseOf(state);
    for (auto _ : state) {
        Tally tally;
        for (std::size_t i = 0; i < c.repeats; ++i) {
            if (!Decode(*c.frame, tally)) {
                state.SkipWithError("the frame was not decoded");
                return;
            }
        }
        if (tally.cells != c.cells * c.repeats) {
            state.SkipWithError("not every cell was delivered");
            return;
        }
        if (tally.paletteEntries != c.paletteEntries * c.repeats) {
            state.SkipWithError("not every palette entry was read");
            return;
        }
        benchmark::DoNotOptimize(tally);
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * c.repeats * c.frame->size()));
    state.SetComplexityN(static_cast<std::int64_t>(c.repeats * c.frame->size()));
}

void BM_NativeDecode(benchmark::State& state) {
    runDecoder<nativeDecode>(state);
}

void BM_WalkTwiceBaseline(benchmark::State& state) {
    if (!baselineReadsThePalette(*caseOf(state).frame)) {
        state.SkipWithError("the baseline does not read the palette's entries");
        return;
    }
    runDecoder<baselineDecode>(state);
}

// Decodes a frame into the engine's value, counts its cells and drops it.
[[gnu::noinline]] std::uint64_t coreDecode(pelko::ByteView bytes) {
    const pelko::CoreTerminalFrame frame = pelko::CoreTerminalFrame::decode(bytes);
    std::uint64_t cells = 0;
    for (const auto& row : frame.changed)
        cells += row.cells.size();
    benchmark::DoNotOptimize(frame);
    return cells;
}

void BM_CoreTerminalFrame(benchmark::State& state) {
    const Case c = caseOf(state);
    const pelko::ByteView bytes(c.frame->data(), c.frame->size());
    for (auto _ : state) {
        std::uint64_t cells = 0;
        for (std::size_t i = 0; i < c.repeats; ++i)
            cells += coreDecode(bytes);
        if (cells != c.cells * c.repeats) {
            state.SkipWithError("not every cell was read");
            return;
        }
    }
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * c.repeats * c.frame->size()));
    state.SetComplexityN(static_cast<std::int64_t>(c.repeats * c.frame->size()));
}

void shapes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t size : kSizes)
        for (const std::int64_t compact : {0, 1})
            for (const std::int64_t palette : {0, 1})
                b->Args({size, compact, palette});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_NativeDecode)->Apply(shapes);
BENCHMARK(BM_WalkTwiceBaseline)->Apply(shapes);
BENCHMARK(BM_CoreTerminalFrame)->Apply(shapes);

std::string shape(std::int64_t size, int compact, int palette) {
    return "/" + std::to_string(size) + "/" + std::to_string(compact) + "/" +
           std::to_string(palette);
}

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const std::int64_t size : kSizes)
        for (const int compact : {0, 1})
            for (const int palette : {0, 1}) {
                const std::string arg = shape(size, compact, palette);
                goals.push_back(
                    Goal::within("BM_NativeDecode" + arg, "BM_WalkTwiceBaseline" + arg, 1.3));
                goals.push_back(
                    Goal::within("BM_CoreTerminalFrame" + arg, "BM_NativeDecode" + arg, 4.0));
            }
    // The cost per byte from the smallest frame to the largest, and back: each iteration reads
    // about the same bytes, so equal times mean an equal cost per byte.
    for (const char* figure : {"BM_NativeDecode", "BM_CoreTerminalFrame"})
        for (const int compact : {0, 1}) {
            const std::string small = figure + shape(1 << 10, compact, 0);
            const std::string large = figure + shape(1 << 20, compact, 0);
            goals.push_back(Goal::flatPerItem(small, large, 1.3));
            goals.push_back(Goal::within(small, large, 1.3));
        }
    return pelko::bench::runWithGoals(argc, argv, goals);
}
