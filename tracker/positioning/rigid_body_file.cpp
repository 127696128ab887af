#include "tracker/positioning/rigid_body_file.h"

#include "core/settings_file/settings_file.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <sstream>

namespace pontel {
namespace {

// ------------------------------------------------------------ XML nesting
// A walk over the text that follows the property tree's XML reader (rapidxml
// with comment nodes) token for token, counting how deep elements nest. Where
// the reader would stop with an error, the walk stops too: what it counted up
// to there is all the reader recursed.

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
// Element names: anything but whitespace / > ? and the end.
bool isNameChar(char c) { return !isSpace(c) && c != '/' && c != '>' && c != '?' && c != '\0'; }
// Attribute names: anything but whitespace / < > = ? ! and the end.
bool isAttributeNameChar(char c) {
    return !isSpace(c) && c != '/' && c != '<' && c != '>' && c != '=' && c != '?' && c != '!' && c != '\0';
}

class DepthWalk {
public:
    DepthWalk(std::string_view xml, std::size_t limit) : xml_(xml), limit_(limit) {}

    std::size_t run() {
        if (xml_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        for (;;) {
            skipSpace();
            if (at(0) == '\0')
                break;
            if (at(0) != '<')
                break;  // the reader's "expected <"
            ++pos_;
            if (!node())
                break;
        }
        return deepest_;
    }

private:
    // The character `ahead` places on; the end reads as the reader's terminator.
    char at(std::size_t ahead) const { return pos_ + ahead < xml_.size() ? xml_[pos_ + ahead] : '\0'; }
    bool stopped() const { return deepest_ > limit_; }

    void skipSpace() {
        while (isSpace(at(0)))
            ++pos_;
    }

    // Skips past `end` (two or three characters); false at the end of the text.
    bool skipPast(std::string_view end) {
        for (;;) {
            if (at(0) == '\0')
                return false;
            if (xml_.compare(pos_, end.size(), end) == 0) {
                pos_ += end.size();
                return true;
            }
            ++pos_;
        }
    }

    // After '<': one node. False when the reader would stop here (an error,
    // or the depth past the limit).
    bool node() {
        switch (at(0)) {
            case '?':  // declaration or processing instruction, both skipped to ?>
                ++pos_;
                return skipPast("?>");
            case '!':
                if (at(1) == '-' && at(2) == '-') {
                    pos_ += 3;
                    return skipPast("-->");
                }
                if (xml_.compare(pos_ + 1, 7, "[CDATA[") == 0) {
                    pos_ += 8;
                    return skipPast("]]>");
                }
                if (xml_.compare(pos_ + 1, 7, "DOCTYPE") == 0 && isSpace(at(8))) {
                    pos_ += 9;
                    return doctype();
                }
                ++pos_;  // any other <!...> is skipped to >
                return skipPast(">");
            default:
                return element();
        }
    }

    bool doctype() {
        while (at(0) != '>') {
            if (at(0) == '\0')
                return false;
            if (at(0) == '[') {
                ++pos_;
                for (int depth = 1; depth > 0; ++pos_) {
                    if (at(0) == '[')
                        ++depth;
                    if (at(0) == ']')
                        --depth;
                    if (at(0) == '\0')
                        return false;
                }
            } else {
                ++pos_;
            }
        }
        ++pos_;
        return true;
    }

    bool element() {
        const std::size_t nameStart = pos_;
        while (isNameChar(at(0)))
            ++pos_;
        if (pos_ == nameStart)
            return false;
        skipSpace();
        while (isAttributeNameChar(at(0))) {
            ++pos_;
            while (isAttributeNameChar(at(0)))
                ++pos_;
            skipSpace();
            if (at(0) != '=')
                return false;
            ++pos_;
            skipSpace();
            const char quote = at(0);
            if (quote != '\'' && quote != '"')
                return false;
            ++pos_;
            while (at(0) != quote && at(0) != '\0')
                ++pos_;
            if (at(0) != quote)
                return false;
            ++pos_;
            skipSpace();
        }
        if (at(0) == '/') {
            ++pos_;
            if (at(0) != '>')
                return false;
            ++pos_;
            return true;
        }
        if (at(0) != '>')
            return false;
        ++pos_;
        return contents();
    }

    // The children and text of an element, through its closing tag.
    bool contents() {
        ++depth_;
        if (depth_ > deepest_)
            deepest_ = depth_;
        if (stopped())
            return false;
        for (;;) {
            const char c = at(0);
            if (c == '\0')
                return false;
            if (c != '<') {  // text runs to the next < (or the end)
                while (at(0) != '<' && at(0) != '\0')
                    ++pos_;
                continue;
            }
            if (at(1) == '/') {
                pos_ += 2;
                while (isNameChar(at(0)))
                    ++pos_;
                skipSpace();
                if (at(0) != '>')
                    return false;
                ++pos_;
                --depth_;
                return true;
            }
            ++pos_;
            if (!node())
                return false;
        }
    }

    std::string_view xml_;
    std::size_t limit_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t deepest_ = 0;
};

// ------------------------------------------------------------ values

std::string_view trimmed(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(ws) - first + 1);
}

// Decimal digits only, at most max.
std::optional<unsigned> parseDecimal(std::string_view text, unsigned max) {
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    unsigned long value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned long>(ch - '0');
        if (value > max)
            return std::nullopt;
    }
    return static_cast<unsigned>(value);
}

std::optional<bool> parseBool(std::string_view text) {
    text = trimmed(text);
    if (text == "1" || text == "true")
        return true;
    if (text == "0" || text == "false")
        return false;
    return std::nullopt;
}

// One rigid_body element; no value when it breaks the file format.
std::optional<RigidBodyDefinition> readRigidBody(const boost::property_tree::ptree& body) {
    const auto attributes = body.get_child_optional("<xmlattr>");
    if (!attributes)
        return std::nullopt;
    RigidBodyDefinition def;
    if (const auto idText = attributes->get_optional<std::string>("id")) {
        if (const auto id = parseDecimal(*idText, 65535))
            def.id = static_cast<std::uint16_t>(*id);
    }
    for (const auto& [name, child] : body) {
        if (name == "led") {
            const auto led = parseDecimal(child.data(), 255);
            if (!led)
                return std::nullopt;
            def.leds.push_back(static_cast<std::uint8_t>(*led));
        } else if (name == "motorbike") {
            const auto motorbike = parseBool(child.data());
            if (!motorbike)
                return std::nullopt;
            def.motorbike = *motorbike;
        }
    }
    return def;
}

}  // namespace

std::size_t xmlElementDepth(std::string_view xml, std::size_t limit) { return DepthWalk(xml, limit).run(); }

RigidBodyFile parseRigidBodies(std::string_view xml) {
    RigidBodyFile file;
    if (xml.size() > kMaxRigidBodyFileBytes) {
        file.failed = true;
        return file;
    }
    // The reader, the tree it builds and the tree's destructor all recurse
    // once per level: refuse a deep file before any of them runs.
    if (xmlElementDepth(xml, kMaxRigidBodyXmlDepth) > kMaxRigidBodyXmlDepth) {
        file.failed = true;
        return file;
    }
    try {
        boost::property_tree::ptree tree;
        std::istringstream in{std::string(xml)};
        boost::property_tree::read_xml(in, tree);
        const auto definition = tree.get_child_optional("definition");
        if (!definition) {
            file.failed = true;
            return file;
        }
        for (const auto& [name, body] : *definition) {
            if (name != "rigid_body")
                continue;
            auto def = readRigidBody(body);
            if (!def) {
                file.failed = true;
                break;
            }
            file.bodies.push_back(std::move(*def));
        }
    } catch (const std::exception&) {
        // Malformed XML.
        file.failed = true;
    }
    return file;
}

RigidBodyFile readRigidBodyFile(const std::string& fileName) {
    settings_file::InputFile in(fileName);
    if (!in.is_open())
        return RigidBodyFile{{}, true};
    // One byte past the bound tells a file that is too large; the rest stays unread.
    std::string text;
    char chunk[16 * 1024];
    while (text.size() <= kMaxRigidBodyFileBytes) {
        in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, kMaxRigidBodyFileBytes + 1 - text.size())));
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (in.bad())
        return RigidBodyFile{{}, true};
    return parseRigidBodies(text);
}

}  // namespace pontel
