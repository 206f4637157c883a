// talav-spool: the sysop's tool for the spool that talav --spool fills.
// It lists, shows and exports the applications, files answered ones in
// done/, and tells the group of new ones by mail or a command. Every
// command reads the spools through the one spool reader, so a damaged or
// foreign file is listed with its fault and never stops the others.
#include <clocale>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "application/spool_reader.hpp"
#include "mains/options/command_line.hpp"
#include "mains/spool-commands/spool_done.hpp"
#include "mains/spool-commands/spool_export.hpp"
#include "mains/spool-commands/spool_mail.hpp"
#include "mains/spool-commands/spool_notify.hpp"
#include "mains/spool-commands/spool_print.hpp"
#include "mains/spool-commands/spool_text.hpp"

namespace {

constexpr int kUsageStatus = 2;
constexpr std::string_view kDefaultSpool = "/var/lib/talav/applications";

const std::string_view kUsage =
    "usage: talav-spool list [--all] [--spool DIR]...\n"
    "       talav-spool show [--reveal] [--spool DIR]... ID...\n"
    "       talav-spool export --csv|--json [--lines] [--reveal] [--all] [--spool DIR]...\n"
    "       talav-spool done [--spool DIR]... ID...\n"
    "       talav-spool notify [--mail ADDRESS] [--exec COMMAND] [--sendmail PROGRAM] [--reveal] [--spool DIR]...\n"
    "Reads the applications that talav --spool files, in UTF-8.\n"
    "  list         one line per application not yet done, oldest first\n"
    "  show         each application whole, under the form's questions\n"
    "  export       every application as CSV or JSON\n"
    "  done         file the applications as answered, in done/\n"
    "  notify       tell of every application not yet told of, once\n"
    "  --spool DIR  a spool to read (repeatable; default /var/lib/talav/applications)\n"
    "  --all        also the applications that are done\n"
    "  --reveal     the distribution site's password in the clear\n"
    "  --csv        export RFC 4180 CSV with a header row\n"
    "  --json       export JSON: one array\n"
    "  --lines      with --json, one object per line instead\n"
    "  --mail ADDRESS      mail each new application to ADDRESS through sendmail\n"
    "  --exec COMMAND      run the program COMMAND with the file's path as its only argument\n"
    "  --sendmail PROGRAM  the sendmail to use (default /usr/sbin/sendmail)\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "  --           end the options: every word after it is a command or an ID,\n"
    "               even one that begins with \"-\"\n";

struct Options {
  std::string command;
  std::vector<std::string> ids;
  std::vector<std::filesystem::path> spools;
  bool all = false, reveal = false, csv = false, json = false, lines = false, help = false, version = false;
  talav::NotifySettings notify;
};

talav::Result<void> Flag(bool& set) {
  set = true;
  return {};
}

talav::Result<void> ParseOptions(int argc, char** argv, Options& o) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const std::vector<talav::Option> table = {
      {"--help", "", [&](std::string_view) { return Flag(o.help); }},
      {"--version", "", [&](std::string_view) { return Flag(o.version); }},
      {"--all", "", [&](std::string_view) { return Flag(o.all); }},
      {"--reveal", "", [&](std::string_view) { return Flag(o.reveal); }},
      {"--csv", "", [&](std::string_view) { return Flag(o.csv); }},
      {"--json", "", [&](std::string_view) { return Flag(o.json); }},
      {"--lines", "", [&](std::string_view) { return Flag(o.lines); }},
      {"--spool", "DIR",
       [&](std::string_view value) -> talav::Result<void> {
         if (value.empty()) return talav::Failure{"the directory is empty"};
         o.spools.emplace_back(value);
         return {};
       }},
      {"--mail", "ADDRESS",
       [&](std::string_view value) -> talav::Result<void> {
         if (talav::Result<void> address = talav::CheckMailAddress(value); !address) return address;
         o.notify.mailTo = std::string(value);
         return {};
       }},
      {"--exec", "COMMAND",
       [&](std::string_view value) -> talav::Result<void> {
         if (value.empty()) return talav::Failure{"the command is empty"};
         o.notify.command = std::string(value);
         return {};
       }},
      {"--sendmail", "PROGRAM",
       [&](std::string_view value) -> talav::Result<void> {
         if (value.empty()) return talav::Failure{"the program is empty"};
         o.notify.sendmail = std::string(value);
         return {};
       }},
  };
  return talav::ApplyOptions(args, table, [&](std::string_view word) -> talav::Result<void> {
    if (o.command.empty()) {
      o.command = word;
    } else {
      o.ids.emplace_back(word);
    }
    return {};
  });
}

// Whether the options go with the command given, or what is wrong with them.
talav::Result<void> CheckCommand(const Options& o) {
  const std::string& c = o.command;
  if (c.empty()) return talav::Failure{"no command given"};
  if (c != "list" && c != "show" && c != "export" && c != "done" && c != "notify")
    return talav::Failure{"unknown command " + talav::ShownName(c)};
  const bool takesIds = c == "show" || c == "done";
  if (takesIds && o.ids.empty()) return talav::Failure{c + " needs at least one ID"};
  if (!takesIds && !o.ids.empty()) return talav::Failure{c + " takes no ID"};
  if (o.all && c != "list" && c != "export") return talav::Failure{"--all is for list and export"};
  if (o.reveal && c != "show" && c != "export" && c != "notify") {
    return talav::Failure{"--reveal is for show, export and notify"};
  }
  if ((o.csv || o.json || o.lines) && c != "export") return talav::Failure{"--csv, --json and --lines are for export"};
  if (c == "export" && o.csv == o.json) return talav::Failure{"export needs one of --csv and --json"};
  if (o.lines && !o.json) return talav::Failure{"--lines goes with --json"};
  const bool notifying = o.notify.mailTo || o.notify.command;
  if (notifying && c != "notify") return talav::Failure{"--mail and --exec are for notify"};
  if (c == "notify" && !notifying) return talav::Failure{"notify needs --mail, --exec or both"};
  return {};
}

int ReportErrors(const talav::SpoolListing& listing) {
  for (const auto& error : listing.errors) std::cerr << "talav-spool: " << talav::ShownName(error) << "\n";
  return listing.errors.empty() ? 0 : 1;
}

int Show(const talav::SpoolListing& listing, const Options& o) {
  int status = ReportErrors(listing);
  bool first = true;
  for (const std::string& id : o.ids) {
    bool found = false;
    for (const auto& a : listing.applications) {
      if (a.id != id) continue;
      found = true;
      std::cout << (first ? "" : "\n") << talav::ApplicationText(a, o.reveal);
      first = false;
      if (!a.problem.empty()) {
        std::cerr << "talav-spool: " << talav::ShownName(id) << ": " << a.problem << "\n";
        status = 1;
      }
    }
    if (!found) {
      std::cerr << "talav-spool: no application " << talav::ShownName(id) << " in the spool\n";
      status = 1;
    }
  }
  return status;
}

int RunCommand(const Options& o) {
  if (o.command == "notify") return talav::NotifyNew(o.spools, o.notify, std::cout, std::cerr);
  const bool withDone = o.all || o.command == "show" || o.command == "done";
  const talav::SpoolListing listing = talav::ReadSpools(o.spools, withDone);
  if (o.command == "list") {
    talav::PrintList(std::cout, listing.applications, o.all);
    return ReportErrors(listing);
  }
  if (o.command == "show") return Show(listing, o);
  if (o.command == "export") {
    if (o.csv) {
      talav::ExportCsv(std::cout, listing.applications, o.reveal);
    } else {
      talav::ExportJson(std::cout, listing.applications, o.reveal, o.lines);
    }
    return ReportErrors(listing);
  }
  std::vector<std::string_view> ids(o.ids.begin(), o.ids.end());
  const int status = ReportErrors(listing);
  return std::max(status, talav::FileAsDone(listing.applications, ids, std::cout, std::cerr));
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "C.UTF-8");  // for the widths of characters, never for the output's encoding
  std::signal(SIGPIPE, SIG_IGN);        // a sendmail that quits early is an error, not our end
  Options options;
  if (const talav::Result<void> parsed = ParseOptions(argc, argv, options); !parsed) {
    std::cerr << "talav-spool: " << parsed.error().message << "\n" << kUsage;
    return kUsageStatus;
  }
  if (options.help) {
    std::cout << kUsage;
    return 0;
  }
  if (options.version) {
    std::cout << "talav-spool " << TALAV_VERSION << "\n";
    return 0;
  }
  if (const talav::Result<void> command = CheckCommand(options); !command) {
    std::cerr << "talav-spool: " << command.error().message << "\n" << kUsage;
    return kUsageStatus;
  }
  if (options.spools.empty()) options.spools.emplace_back(kDefaultSpool);
  std::ios::sync_with_stdio(false);
  const int status = RunCommand(options);
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "talav-spool: the output could not be written\n";
    return 1;
  }
  return status;
}
