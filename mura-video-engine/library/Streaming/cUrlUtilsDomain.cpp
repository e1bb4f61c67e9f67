// Host classification of the URL utilities: reduces a host name to its
// registrable domain and recognises IP literals.
#include "Streaming/cUrlUtils.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

#include <locale>
#include <memory>
#include <mutex>
#include <vector>

namespace zolv::kel {

// buildTopLevelDomainPattern walks this table until it meets the empty text, so that entry must
// stay last; without it the walk would run past the end. A new entry also needs the array size in
// the header raised. Entries of one to three letters add nothing to the pattern, which accepts
// such labels anyway.
const std::string cUrlUtils::topLevelDomains[] = {
    "AC", "AD", "AE", "AERO", "AF", "AG", "AI", "AL", "AM", "AN", "AO", "AQ", "AR", "ARPA", "AS",
    "ASIA", "AT", "AU", "AW", "AX", "AZ", "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BIZ",
    "BJ", "BM", "BN", "BO", "BR", "BS", "BT", "BV", "BW", "BY", "BZ", "CA", "CAT", "CC", "CD", "CF",
    "CG", "CH", "CI", "CK", "CL", "CM", "CN", "CO", "COM", "COOP", "CR", "CU", "CV", "CW", "CX",
    "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EDU", "EE", "EG", "ER", "ES", "ET", "EU",
    "FI", "FJ", "FK", "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF", "GG", "GH", "GI", "GL", "GM",
    "GN", "GOV", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM", "HN", "HR", "HT", "HU",
    "ID", "IE", "IL", "IM", "IN", "INFO", "INT", "IO", "IQ", "IR", "IS", "IT", "JE", "JM", "JO",
    "JOBS", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB",
    "LC", "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MG", "MH", "MIL",
    "MK", "ML", "MM", "MN", "MO", "MOBI", "MP", "MQ", "MR", "MS", "MT", "MU", "MUSEUM", "MV", "MW",
    "MX", "MY", "MZ", "NA", "NAME", "NC", "NE", "NET", "NF", "NG", "NI", "NL", "NO", "NP", "NR",
    "NU", "NZ", "OM", "ORG", "PA", "PE", "PF", "PG", "PH", "PK", "PL", "PM", "PN", "PR", "PRO",
    "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW", "SA", "SB", "SC", "SD", "SE", "SG",
    "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "ST", "SU", "SV", "SX", "SY", "SZ", "TC",
    "TD", "TEL", "TF", "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO", "TP", "TR", "TRAVEL", "TT",
    "TV", "TW", "TZ", "UA", "UG", "UK", "US", "UY", "UZ", "VA", "VC", "VE", "VG", "VI", "VN", "VU",
    "WF", "WS", "XN--0ZWM56D", "XN--11B5BS3A9AJ6G", "XN--3E0B707E", "XN--45BRJ9C",
    "XN--80AKHBYKNJ4F", "XN--80AO21A", "XN--90A3AC", "XN--9T4B11YI5A", "XN--CLCHC0EA0B2G2A9GCD",
    "XN--DEBA0AD", "XN--FIQS8S", "XN--FIQZ9S", "XN--FPCRJ9C3D", "XN--FZC2C9E2C", "XN--G6W251D",
    "XN--GECRJ9C", "XN--H2BRJ9C", "XN--HGBK6AJ7F53BBA", "XN--HLCJ6AYA9ESC7A", "XN--J6W193G",
    "XN--JXALPDLP", "XN--KGBECHTV", "XN--KPRW13D", "XN--KPRY57D", "XN--LGBBAT1AD8J",
    "XN--MGBAAM7A8H", "XN--MGBAYH7GPA", "XN--MGBBH1A71E", "XN--MGBC0A9AZCG", "XN--MGBERP4A5D4AR",
    "XN--O3CW4H", "XN--OGBPF8FL", "XN--P1AI", "XN--PGBS0DH", "XN--S9BRJ9C", "XN--WGBH1C",
    "XN--WGBL6A", "XN--XKC2AL3HYE2A", "XN--XKC2DL3A5EE0H", "XN--YFRO4I67O", "XN--YGBI2AMMX",
    "XN--ZCKZAH", "XXX", "YE", "YT", "ZA", "ZM", "ZW", "",
};

namespace {

const char* const ipv4PatternText =
    R"re(^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\.){3}([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$)re";

// The alternatives cover the places where :: may stand and the full eight groups, then the forms
// with a dotted IPv4 tail. For fe80::1 the first one takes fe80: as its single leading group and
// :1 as the rest. Hex letters are listed in lower case only, so the text must be lowered before
// matching; square brackets around the address do not match.
const char* const ipv6PatternText =
    R"re((\A([0-9a-f]{1,4}:){1,1}(:[0-9a-f]{1,4}){1,6}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,2}(:[0-9a-f]{1,4}){1,5}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,3}(:[0-9a-f]{1,4}){1,4}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,4}(:[0-9a-f]{1,4}){1,3}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,5}(:[0-9a-f]{1,4}){1,2}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,6}(:[0-9a-f]{1,4}){1,1}\Z)|)re"
    R"re((\A(([0-9a-f]{1,4}:){1,7}|:):\Z)|)re"
    R"re((\A:(:[0-9a-f]{1,4}){1,7}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){7,7}[0-9a-f]{1,4}\Z)|)re"
    R"re((\A((([0-9a-f]{1,4}:){6})(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3})\Z)|)re"
    R"re((\A(([0-9a-f]{1,4}:){5}[0-9a-f]{1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3})\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){5}:[0-9a-f]{1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,1}(:[0-9a-f]{1,4}){1,4}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,2}(:[0-9a-f]{1,4}){1,3}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,3}(:[0-9a-f]{1,4}){1,2}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A([0-9a-f]{1,4}:){1,4}(:[0-9a-f]{1,4}){1,1}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A(([0-9a-f]{1,4}:){1,5}|:):(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z)|)re"
    R"re((\A:(:[0-9a-f]{1,4}){1,5}:(25[0-5]|2[0-4]\d|[0-1]?\d?\d)(\.(25[0-5]|2[0-4]\d|[0-1]?\d?\d)){3}\Z))re";

// Built on first use and kept until process exit; after construction they
// are only read, so matching needs no lock.
struct DomainPatterns {
    // Members are initialised in declaration order, so the three texts must stay above the
    // expressions compiled from them.
    std::string topLevelDomainText = cUrlUtils::buildTopLevelDomainPattern();
    std::string ipv4Text = ipv4PatternText;
    std::string ipv6Text = ipv6PatternText;
    boost::regex ipv4{ipv4Text, boost::regex::perl};
    boost::regex ipv6{ipv6Text, boost::regex::perl};
    // Case is ignored here because the table is in upper case while getDomain passes lowered
    // labels.
    boost::regex topLevelDomain{topLevelDomainText, boost::regex::perl | boost::regex::icase};
};

const DomainPatterns& domainPatterns()
{
    // The lock covers both the null check and the construction, so two threads calling first
    // cannot both build. If compiling a pattern throws, the pointer stays null and the next call
    // tries again.
    static std::mutex constructionLock;
    static std::unique_ptr<const DomainPatterns> patterns;
    std::lock_guard lock(constructionLock);
    if (!patterns)
        patterns = std::make_unique<const DomainPatterns>();
    // The reference stays valid after the lock is released because the pointer is not reset once
    // it is filled.
    return *patterns;
}

} // namespace

// Gives one anchored alternation that begins ^([A-Z][A-Z]?[A-Z]?|AERO|ARPA|ASIA and goes on
// through the longer entries. Its first branch takes any label of one to three letters, listed or
// not, which lets second-level labels such as co in co.uk count as part of the suffix.
std::string cUrlUtils::buildTopLevelDomainPattern()
{
    const boost::regex shortLabel("^[A-Z][A-Z]?[A-Z]?$", boost::regex::perl | boost::regex::icase);
    std::string pattern = "^([A-Z][A-Z]?[A-Z]?";
    for (const std::string* entry = topLevelDomains; !entry->empty(); ++entry) {
        // Short entries such as COM are already covered by the first branch; leaving them out
        // keeps the expression small.
        if (!boost::regex_match(*entry, shortLabel))
            pattern += "|" + *entry;
    }
    pattern += ")$";
    return pattern;
}

std::string cUrlUtils::getDomain(const std::string& host, bool& isIpAddress)
{
    const DomainPatterns& patterns = domainPatterns();

    std::string lowered = host;
    std::use_facet<std::ctype<char>>(std::locale()).tolower(lowered.data(), lowered.data() + lowered.size());

    // Addresses must be tested before the split, since their dots would otherwise be taken for
    // label separators. The flag is set here for both outcomes, so the caller need not initialise
    // it.
    isIpAddress = boost::regex_match(lowered, patterns.ipv4) || boost::regex_match(lowered, patterns.ipv6);
    if (isIpAddress)
        return "IP Address";

    std::vector<std::string> labels;
    boost::split(labels, lowered, boost::is_any_of("."));
    // The index is unsigned, so it is compared before it is decremented; the body sees size - 1
    // down to 0.
    for (std::size_t i = labels.size(); i-- > 0;) {
        if (boost::regex_match(labels[i], patterns.topLevelDomain))
            continue;
        std::string domain = labels[i];
        for (std::size_t next = i + 1; next < labels.size(); ++next)
            domain += "." + labels[next];
        // An empty label at the end stops the walk at once with an empty domain: example.com. with
        // its final dot splits into example, com and an empty text, and the whole lowered host is
        // returned. An empty host gives an empty text.
        return domain.empty() ? lowered : domain;
    }
    // Reached when each label passed for a top-level domain, as in bbc.co.uk, where bbc has only
    // three letters; the host is then returned whole.
    return lowered;
}

} // namespace zolv::kel
