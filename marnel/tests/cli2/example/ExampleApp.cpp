// A small application on the command-line framework, run as a process by the framework's tests.
// Its main is written the way a tool's main is: errors that leave Run before the handler runs
// are reported as "<app> ERROR: <message>" with exit code 1, unless exceptions are to pass
// through to the caller.
//
// The handler acts on its INPUT argument: "alarm", "error" and "unknown" throw an alarm, a
// standard exception and an int; "exit" returns --max-count as the exit code; anything else
// prints what it was given and returns 0.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <marnel/alarms/AlarmException.h>
#include <marnel/cli2/CLI.h>
#include <marnel/cli2/CommandLineParser.h>

namespace CLI = Veltra::CLI_v2;

namespace {

const CLI::PosArg kInput{R"({"name": "INPUT", "description": "Input file."})"};
const CLI::PosArg kOutput{
    R"({"name": "OUTPUT", "description": "Output file.", "type": "file", "required": false})"};

const CLI::Option kMaxCount{R"({
    "names" : ["n", "max-count"],
    "description" : "Maximum count.",
    "type" : "int",
    "default" : 10
})"};

const CLI::Option kMode{R"({
    "names" : ["mode"],
    "description" : "Mode.",
    "type" : "string",
    "default" : "fast",
    "choices" : ["fast", "slow"]
})"};

CLI::Interface MakeInterface() {
    CLI::Interface interface { "app", "Sorts records by key.", "0.4.2" };
    interface.AddPositionalArguments({kInput, kOutput});
    interface.AddOptionGroup("Main", {kMaxCount, kMode});
    return interface;
}

int SortRecords(const CLI::Results& results) {
    const auto& input = results.PositionalArgumentValues().front();
    if (input == "alarm") {
        throw Veltra::Utility::AlarmException{__FILE__,
                                              __func__,
                                              __LINE__,
                                              Veltra::Utility::AlarmType::FileFormatError,
                                              "record 7 is truncated",
                                              "FATAL",
                                              "",
                                              ""};
    }
    if (input == "error") {
        throw std::runtime_error{"key column missing"};
    }
    if (input == "unknown") {
        throw 42;
    }
    const int maxCount = results[kMaxCount];
    if (input == "exit") {
        return maxCount;
    }
    const std::string mode = results[kMode];
    std::cout << "sorted " << input << " max-count=" << maxCount << " mode=" << mode
              << " threads=" << static_cast<int>(results[Veltra::CLI_v2::Builtin::NumThreads])
              << '\n';
    return 0;
}

// Whether the command line asks for exceptions to reach the caller.
bool ExceptionPassthrough(const std::vector<std::string>& arguments,
                          const CLI::Interface& interface) {
    try {
        return CLI::CommandLineParser{interface.Data()}.Parse(arguments).ExceptionPassthrough();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto interface = MakeInterface();
    try {
        return CLI::Run(argc, argv, interface, SortRecords);
    } catch (const std::exception& e) {
        if (ExceptionPassthrough({argv, argv + argc}, interface)) {
            throw;
        }
        std::cerr << interface.ApplicationName() << " ERROR: " << e.what() << '\n';
        return 1;
    }
}
