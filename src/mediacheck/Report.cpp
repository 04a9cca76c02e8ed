/*
 * Turns report rows into CSV or JSON text and saves it to a file, and builds those rows and the
 * dispositions that say what was done to a file. Every string goes through validUtf8 before it is
 * quoted or escaped, so each byte that does not begin a valid character becomes U+FFFD.
 * reportRowOf fills a row from a path, a finding and, in its second form, a disposition, whose
 * details then replace the finding's. reportText picks the format, and saveReport writes the
 * result or throws.
 */
#include "mediacheck/Report.h"

#include <algorithm>

#include "system/Errors.h"
#include "system/FileErrors.h"
#include "system/Files.h"
#include "system/Text.h"

namespace mendora::mediacheck {

namespace {

// The UTF-8 encoding of U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 character at `at`, or 0.
std::size_t validCharacterAt(const std::string &text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte alone sets the length: 0xC3, as in "é", gives 2. The n bytes are then judged
    // whole by isValidUtf8.
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A character that runs past the end counts as invalid, so a cut multi-byte character at the
    // end becomes one replacement per byte.
    if (at + n > text.size())
        return 0;
    return isValidUtf8(std::string_view(text).substr(at, n)) ? n : 0;
}

std::string csvField(const std::string &text) {
    const std::string value = validUtf8(text);
    // Only fields holding a comma, quote, CR or LF are quoted, with each inner quote doubled: a"b
    // becomes "a""b".
    if (value.find_first_of(",\"\r\n") == std::string::npos)
        return value;
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string jsonString(const std::string &text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : validUtf8(text)) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                out += "\\u00";
                out += hex[byte >> 4];
                out += hex[byte & 15];
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

} // namespace

std::string validUtf8(const std::string &text) {
    if (isValidUtf8(text))
        return text;
    std::string out;
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        // Each invalid byte gives one replacement and the walk moves on by one byte, so "a", 0xFF,
        // "b" becomes "a", EF BF BD, "b".
        if (const std::size_t n = validCharacterAt(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::string csvReport(const std::vector<ReportRow> &rows) {
    // What a repair did gets columns of its own when any row says it.
    const bool repairs =
        std::any_of(rows.begin(), rows.end(), [](const ReportRow &r) { return r.repair; });
    // The repair columns appear for every row once any row has a repair. Rows without one are
    // filled with "none", an empty copy and an empty kept.
    std::string out = repairs ? "number,path,size,verdict,details,action,copy,kept\r\n"
                              : "number,path,size,verdict,details\r\n";
    for (const ReportRow &row : rows) {
        out += std::to_string(row.number) + ',' + csvField(row.path) + ',' +
               (row.size ? std::to_string(*row.size) : std::string()) + ',' +
               csvField(row.verdict) + ',' + csvField(row.details);
        if (repairs) {
            const ReportRow::Repair none{"none", "", std::nullopt};
            const ReportRow::Repair &r = row.repair ? *row.repair : none;
            out += ',' + csvField(r.action) + ',' + csvField(r.copy) + ',' +
                   (r.kept ? std::to_string(*r.kept) : std::string());
        }
        out += "\r\n";
    }
    return out;
}

std::string jsonReport(const std::vector<ReportRow> &rows) {
    std::string out = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ReportRow &row = rows[i];
        // Each object stands on its own line, indented two spaces, and an empty list gives "[]".
        out += i == 0 ? "\n  " : ",\n  ";
        out += "{\"number\": " + std::to_string(row.number) +
               ", \"path\": " + jsonString(row.path) +
               ", \"size\": " + (row.size ? std::to_string(*row.size) : std::string("null")) +
               ", \"verdict\": " + jsonString(row.verdict) +
               ", \"details\": " + jsonString(row.details);
        // The repair keys appear only on rows that carry a repair. An empty copy and an absent
        // kept are written as null.
        if (row.repair) {
            out += ", \"action\": " + jsonString(row.repair->action) + ", \"copy\": " +
                   (row.repair->copy.empty() ? std::string("null") : jsonString(row.repair->copy)) +
                   ", \"kept\": " +
                   (row.repair->kept ? std::to_string(*row.repair->kept) : std::string("null"));
        }
        out += "}";
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    return out;
}

ReportRow reportRowOf(int number, const std::string &path, const Finding *finding) {
    ReportRow row;
    row.number = number;
    row.path = path;
    std::int64_t size = 0;
    // The size is set only when files::fileSize returns 0.
    if (files::fileSize(path, size) == 0)
        row.size = size;
    // Without a finding, the verdict and details stay empty.
    if (finding) {
        row.verdict = verdictName(finding->verdict);
        row.details = finding->details;
    }
    return row;
}

ReportRow reportRowOf(int number, const std::string &path, const Finding *finding,
                      const Disposition *disposition) {
    ReportRow row = reportRowOf(number, path, finding);
    // This form always sets a repair, so its rows bring the repair columns even without a
    // disposition.
    row.repair = ReportRow::Repair{"none", "", std::nullopt};
    if (disposition) {
        row.details = disposition->details;
        row.repair = ReportRow::Repair{disposition->action(), disposition->copy, disposition->kept};
    }
    return row;
}

const char *Disposition::action() const {
    switch (kind) {
    case Kind::None:
        break;
    case Kind::Repaired:
        return "repaired";
    case Kind::NotRepaired:
        return "not repaired";
    case Kind::Trashed:
        return "moved to the trash";
    case Kind::NotTrashed:
        return "not moved to the trash";
    case Kind::Ignored:
        return "ignored";
    }
    // Kind::None, and any value not listed, gives "none".
    return "none";
}

Disposition noDisposition(const Finding &finding) {
    Disposition d;
    d.result = finding.summary;
    d.details = finding.details;
    return d;
}

Disposition trashedDisposition(const Finding &finding, const std::string &path) {
    Disposition d;
    d.kind = Disposition::Kind::Trashed;
    d.result = "moved to the trash";
    // The details name only the part of the path that files::splitPath returns second.
    d.details =
        finding.summary + "; " + std::string(files::splitPath(path).second) + " moved to the trash";
    return d;
}

Disposition notTrashedDisposition(const Finding &finding, const std::string &why) {
    Disposition d;
    d.kind = Disposition::Kind::NotTrashed;
    d.result = "damaged; not moved to the trash: " + why;
    d.details = finding.details + "; not moved to the trash: " + why;
    return d;
}

Disposition ignoredDisposition(const Finding &finding) {
    Disposition d;
    d.kind = Disposition::Kind::Ignored;
    d.result = finding.summary;
    d.details = finding.details + "; left as it is, as the Preferences choose";
    return d;
}

std::string reportText(const std::vector<ReportRow> &rows, ReportFormat format) {
    // Any format other than Json gives CSV.
    return format == ReportFormat::Json ? jsonReport(rows) : csvReport(rows);
}

void saveReport(const std::string &path, const std::vector<ReportRow> &rows, ReportFormat format) {
    // The whole text replaces the file's contents. A failure throws with the absolute path and the
    // system's error text.
    const files::WriteOutcome outcome = files::replaceFile(path, reportText(rows, format));
    if (!outcome.ok())
        throw FileCreateError(files::absolutePath(path), systemErrorText(outcome.error));
}

} // namespace mendora::mediacheck
