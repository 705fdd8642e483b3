// Benchmarks of the listing over the simulated service manager and the headless peer: filling
// the list (DiensteAuflisten) and writing the listing file (cmdSpeichernClick), each beside a
// baseline that does the least possible work on the same data. scripts/bench.sh turns the
// medians into ratios; nothing here judges a figure.
#include "dienste.h"
#include "headless.h"
#include "sim_scm.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kListingFile[] = "c:\\dienste.txt";

// Names of typical length: key names fit std::string's inline buffer, display names do not,
// as on a real machine. Mixed states give all three status words.
std::vector<sim::Service> MakeServices(int count) {
    static constexpr DWORD kStates[] = {SERVICE_RUNNING, SERVICE_STOPPED, SERVICE_PAUSED};
    std::vector<sim::Service> services(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char name[32];
        char display[64];
        std::snprintf(name, sizeof name, "Dienst%06d", i);
        std::snprintf(display, sizeof display, "Anzeigename des Dienstes %06d", i);
        sim::Service& service = services[static_cast<size_t>(i)];
        service.name = name;
        service.displayName = display;
        service.state = kStates[i % 3];
    }
    return services;
}

// A fresh application and manager with `count` services, and the main window built on them
// as the program entry builds it (its constructor lists the services once).
class Program {
public:
    explicit Program(int count) {
        headless::Reset();
        sim::Reset();
        sim::Get().services = MakeServices(count);
        Application->CreateForm(frmDienste);
    }
    ~Program() {
        // The fresh application destroys the forms of the old one.
        headless::Reset();
        frmDienste = nullptr;
        sim::Reset();
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TfrmDienste& Form() const { return *frmDienste; }
    int Rows() const { return Form().LstDienste->Items->Count(); }
    bool SilentSoFar() const { return headless::Get().messageBoxes.empty(); }
};

// Marks the run as failed when the program did not list every service; a figure of a run
// that did less work would be meaningless.
void CheckListed(benchmark::State& state, const Program& program, int count) {
    if (program.Rows() != count || !program.SilentSoFar())
        state.SkipWithError("the list does not hold every service, or a message box was shown");
}

// --- filling the list --------------------------------------------------------------------

// The form's constructor already runs DiensteAuflisten, but it also parses the window
// description and builds the controls, a fixed cost that says nothing about the listing.
// So the form is built once, and each iteration calls DiensteAuflisten again on a list
// emptied outside the timed region (destroying the old rows is not part of filling it).
// Each call opens one more manager handle, which the program itself never does twice; the
// simulated manager only records it.
void ListFill_DiensteAuflisten(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Program program(count);
    TfrmDienste& form = program.Form();
    for (auto _ : state) {
        state.PauseTiming();
        form.LstDienste->Clear();
        state.ResumeTiming();
        form.DiensteAuflisten();
    }
    CheckListed(state, program, count);
    state.SetItemsProcessed(state.iterations() * count);
}

// Baseline: the same name strings (display and key name of every service) copied into a
// vector reserved up front; freed outside the timed region, as the rows are above.
void Baseline_CopyNames(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<sim::Service> services = MakeServices(count);
    std::vector<std::string> names;
    for (auto _ : state) {
        state.PauseTiming();
        names = {};
        state.ResumeTiming();
        names.reserve(2 * services.size());
        for (const sim::Service& service : services) {
            names.push_back(service.displayName);
            names.push_back(service.name);
        }
        benchmark::DoNotOptimize(names.data());
        benchmark::ClobberMemory();
    }
    if (names.size() != 2 * services.size())
        state.SkipWithError("not every name was copied");
    state.SetItemsProcessed(state.iterations() * count);
}

// Where the time of DiensteAuflisten goes, first share: the simulated manager's batches
// alone, asked for as the program asks and left unread. This is test code's cost, not the
// program's; on Windows the real manager takes its place.
void Share_SimEnumeration(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Program program(count);
    TfrmDienste& form = program.Form();
    DWORD listed = 0;
    for (auto _ : state) {
        DWORD resume = 0;
        listed = 0;
        for (;;) {
            DWORD needed = 0;
            DWORD returned = 0;
            const BOOL last = EnumServicesStatusA(form.hSCManager, SERVICE_WIN32, SERVICE_STATE_ALL,
                                                  form.DienstListe, sizeof(form.DienstListe),
                                                  &needed, &returned, &resume);
            listed += returned;
            if (last || returned == 0)
                break;
        }
        benchmark::DoNotOptimize(listed);
    }
    if (listed != static_cast<DWORD>(count))
        state.SkipWithError("the batches did not deliver every service");
    state.SetItemsProcessed(state.iterations() * count);
}

// Second share: DiensteAusgeben, the rows made from batches the manager delivered once and
// kept aside. Per batch the records (not the names, which stay where they were kept) are
// copied back into the form's buffer, 48 bytes a service, before the program reads them.
void Share_DiensteAusgeben(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Program program(count);
    TfrmDienste& form = program.Form();
    struct Batch {
        std::vector<char> bytes;
        std::vector<ENUM_SERVICE_STATUSA> records;
    };
    std::vector<Batch> batches;
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0;
        DWORD returned = 0;
        const BOOL last =
            EnumServicesStatusA(form.hSCManager, SERVICE_WIN32, SERVICE_STATE_ALL, form.DienstListe,
                                sizeof(form.DienstListe), &needed, &returned, &resume);
        Batch batch;
        const auto* begin = reinterpret_cast<const char*>(form.DienstListe);
        batch.bytes.assign(begin, begin + sizeof(form.DienstListe));
        for (DWORD i = 0; i < returned; ++i) {
            ENUM_SERVICE_STATUSA record = form.DienstListe[i];
            record.lpServiceName = batch.bytes.data() + (record.lpServiceName - begin);
            record.lpDisplayName = batch.bytes.data() + (record.lpDisplayName - begin);
            batch.records.push_back(record);
        }
        batches.push_back(std::move(batch));
        if (last || returned == 0)
            break;
    }
    for (auto _ : state) {
        state.PauseTiming();
        form.LstDienste->Clear();
        state.ResumeTiming();
        for (const Batch& batch : batches) {
            std::memcpy(form.DienstListe, batch.records.data(),
                        batch.records.size() * sizeof(ENUM_SERVICE_STATUSA));
            form.AnzahlDienste = static_cast<DWORD>(batch.records.size());
            form.DiensteAusgeben();
        }
    }
    CheckListed(state, program, count);
    state.SetItemsProcessed(state.iterations() * count);
}

// --- the listing file --------------------------------------------------------------------

std::string ReadListing() {
    std::ifstream in(kListingFile, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The save command on a list of `count` rows: it writes a new file beside "c:\dienste.txt"
// in the current directory (a temporary one, see main), flushes it to the disk and puts it
// in the earlier file's place (tests/sim/sim_files.h: the host's own calls).
void Save_cmdSpeichernClick(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Program program(count);
    TfrmDienste& form = program.Form();
    for (auto _ : state)
        form.cmdSpeichernClick(nullptr);
    const size_t written = ReadListing().size();
    CheckListed(state, program, count);
    if (written == 0 && count > 0)
        state.SkipWithError("the listing file is empty");
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(written));
}

// The bytes the save command writes for `count` services, for a baseline to write.
std::string SavedListing(benchmark::State& state, int count) {
    Program program(count);
    program.Form().cmdSpeichernClick(nullptr);
    CheckListed(state, program, count);
    return ReadListing();
}

// Baseline: the very bytes the save command wrote, in one fwrite, with the same open and
// close of the same file.
void Baseline_OneFwrite(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string bytes = SavedListing(state, count);
    for (auto _ : state) {
        FILE* file = std::fopen(kListingFile, "wb");
        if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// Baseline of a save that replaces the file only when it is whole: the same bytes in one
// write to a new file beside it, flushed to the disk, renamed over it; what the disk costs
// for that, with nothing of the program's.
void Baseline_WriteFlushRename(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string bytes = SavedListing(state, count);
    static constexpr char kNew[] = "c:\\dienste-new.tmp";
    for (auto _ : state) {
        const int file = ::open(kNew, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const bool written = file >= 0 && ::write(file, bytes.data(), bytes.size()) ==
                                              static_cast<ssize_t>(bytes.size());
        const bool flushed = written && ::fsync(file) == 0;
        if (file < 0 || ::close(file) != 0 || !flushed || std::rename(kNew, kListingFile) != 0) {
            state.SkipWithError("the file could not be written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ListFill_DiensteAuflisten)->Apply(Sizes);
BENCHMARK(Baseline_CopyNames)->Apply(Sizes);
BENCHMARK(Share_SimEnumeration)->Apply(Sizes);
BENCHMARK(Share_DiensteAusgeben)->Apply(Sizes);
// 700 services too: a machine's count, as the Wine benchmark registers them.
void SaveSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(700);
    Sizes(benchmark);
}

BENCHMARK(Save_cmdSpeichernClick)->Apply(SaveSizes);
BENCHMARK(Baseline_OneFwrite)->Apply(SaveSizes);
BENCHMARK(Baseline_WriteFlushRename)->Apply(SaveSizes);

} // namespace

// The save command writes a relative file name: run in a temporary directory of our own.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::string pattern = (fs::temp_directory_path() / "dienste-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path previous = fs::current_path();
    fs::current_path(pattern);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::current_path(previous);
    fs::remove_all(pattern);
    return 0;
}
