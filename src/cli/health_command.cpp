/*
 * Fetches the password health report from the engine and prints it as one line of JSON, or as
 * tab-separated rows followed by a count. The engine answers through a callback, so makeReport
 * waits on the session and hands back a finished report. For the table, a map from id to title
 * lets a row name the other logins it resembles. Findings are signalled by an exception thrown
 * after the printing.
 */
#include "cli/health_command.h"

#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "cli/cli_error.h"
#include "cli/language.h"
#include "cli/message_words.h"
#include "cli/session.h"
#include "format/vault_item.h"
#include "health/health_check.h"
#include "health/report_json.h"

namespace {

std::shared_ptr<const health::Report> makeReport(Session& session,
                                                 const std::optional<std::string>& breached) {
    std::shared_ptr<const health::Report> report;
    session.wait([&](Engine::Done done) {
        // The callback fills report in this frame, which lasts through the wait, and holds its own
        // copy of done.
        session.engine().healthReport(breached,
                                      [&report, done](const std::optional<VaultError>& error,
                                                      std::shared_ptr<const health::Report> made) {
                                          // Stored before done is called, so the report is in
                                          // place by the time the wait ends.
                                          report = std::move(made);
                                          done(error);
                                      });
    });
    // A breach list that could not be used is recorded inside the report. It fails the whole
    // command here, before anything is printed, with the default status exitFailed.
    if (report->breachError) {
        throw CliError(messageWords(*report->breachError));
    }
    return report;
}

// Lists titles, or the id where a title is missing or empty, and counts those beyond the ids
// given: two ids titled Mail and Bank with a count of 5 give "Mail, Bank, +3".
std::string joined(const std::vector<std::string>& ids, size_t count,
                   const std::map<std::string, std::string>& titles) {
    std::string text;
    for (const std::string& id : ids) {
        auto title = titles.find(id);
        text += text.empty() ? "" : ", ";
        text += title != titles.end() && !title->second.empty() ? title->second : id;
    }
    // The comparison also keeps the unsigned subtraction from wrapping.
    if (count > ids.size()) {
        text += ", +" + std::to_string(count - ids.size());
    }
    return text;
}

std::string detailOf(const health::Finding& finding, health::Reason reason,
                     const std::map<std::string, std::string>& titles) {
    using health::Reason;
    // There is no default case, so compilers can warn when a new reason is not handled.
    switch (reason) {
        case Reason::breached:
            return fill(tr("seen {} times in breaches"), {std::to_string(finding.breachCount)});
        case Reason::master:
            return tr("like the master password");
        case Reason::reused:
            return fill(tr("same as {}"),
                        {joined(finding.reusedWith, finding.reusedCount, titles)});
        case Reason::weak:
            return fill(tr("strength {}/4"), {std::to_string(finding.strength.score)}) +
                   (finding.strength.hint ? ": " + messageWords(*finding.strength.hint) : "");
        case Reason::similar:
            return fill(tr("similar to {}"),
                        {joined(finding.similarTo, finding.similarCount, titles)});
        case Reason::old:
            return tr("not changed for over a year");
    }
    return "";
}

void printTable(const health::Report& report, const std::map<std::string, std::string>& titles) {
    std::string line;
    for (const health::Finding& finding : report.findings) {
        std::string reasons, details;
        // Both lists grow in the same pass, so the first detail explains the first reason, and so
        // on.
        for (health::Reason reason : finding.reasons) {
            reasons.append(reasons.empty() ? "" : ",").append(health::reasonName(reason));
            details.append(details.empty() ? "" : "; ").append(detailOf(finding, reason, titles));
        }
        line.assign(finding.id).append("\t").append(finding.title).append("\t");
        line.append(finding.user).append("\t").append(reasons).append("\t").append(details);
        std::cout << line << "\n";
    }
    // The count goes to stderr, which leaves only rows on stdout for a script to read.
    std::cerr << fill(report.breachChecked ? tr("{} of {} logins at risk")
                                           : tr("{} of {} logins at risk (no breach list checked)"),
                      {std::to_string(report.findings.size()), std::to_string(report.checked)})
              << "\n";
}

}  // namespace

void runHealth(Session& session, const HealthOptions& options) {
    auto report = makeReport(session, options.breached);
    if (options.json) {
        std::cout << health::reportJson(*report).dump() << "\n";
    } else {
        std::map<std::string, std::string> titles;
        for (const ListedItem& item : session.engine().items()) {
            titles.emplace(item.id(), item.field(format::item::titleKey));
        }
        printTable(*report, titles);
    }
    if (!report->findings.empty()) {
        // Flushed here because runChosen flushes only after a command that returns normally, not
        // after one that throws.
        std::cout.flush();
        throw CliError("", exitFindings);
    }
}
