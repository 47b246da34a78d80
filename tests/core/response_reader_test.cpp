#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/realistic_catalogue.hpp"
#include "velorn/protocol.hpp"

namespace velorn {
namespace {

const std::string transport = R"({"protocol":"awg","port":51820})";
// The input may leave out capabilities, but the writer puts an empty list there. Both texts
// describe the same transport, one on each side of a round trip, so expected replies use this one.
const std::string transport_out = R"({"protocol":"awg","port":51820,"capabilities":[]})";

// Puts extra between available and transport, so it must be empty or end with a comma. The writer
// places checked in that same spot, which lets the helper build expected text too: passing
// "checked":0, gives the form in which a server read without that key is written.
std::string server(const std::string& extra = "", const std::string& transport_json = transport) {
    return R"({"id":"de","name":"Германия","country":"DE","available":true,)" + extra +
           R"("transport":)" + transport_json + "}";
}

// access is raw JSON, quotes included, so a case can pass a string, an object or a number. extra
// comes after it and must bring its own trailing comma; with the defaults the result equals
// status_out.
std::string status(const std::string& access = R"("active")", const std::string& extra = "") {
    return R"({"daemon_version":"0.3.1","desired_connected":true,"phase":"connected",)" +
           std::string(R"("server_id":"de","access":)") + access + "," + extra +
           R"("rx_bytes":10,"tx_bytes":20})";
}

const std::string status_out =
    R"({"daemon_version":"0.3.1","desired_connected":true,"phase":"connected","server_id":"de","access":"active","rx_bytes":10,"tx_bytes":20})";

// Reply lines that read; each is compared with what write_response makes of
// the result, so every field of the outcome is checked.
struct ValidCase {
    const char* name;
    std::string line;
    // Differs from line wherever the writer normalises: key order, whitespace, nulls, unknown keys
    // and the defaults of checked and capabilities.
    std::string written;
};

class ValidReply : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidReply, Reads) {
    const auto response = read_response(GetParam().line);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(write_response(*response), GetParam().written);
}

// The array rows fix the order of elements: ok, error, status, servers in a reply, error between
// access and rx_bytes in a status, checked before transport in a server. A transport may stop
// after its port, as ["awg",51820] does, and then reads like an object without capabilities and
// sni. rx_bytes reaches 18446744073709551615, the largest unsigned 64-bit value, which a double
// would round; checked goes down to the smallest signed one.
const ValidCase valid_cases[] = {
    {"only_ok", R"({"ok":true})", R"({"ok":true})"},
    {"nulls_mean_absent", R"({"ok":true,"error":null,"status":null,"servers":null})",
     R"({"ok":true})"},
    {"empty_catalogue_is_kept", R"({"ok":true,"servers":[]})", R"({"ok":true,"servers":[]})"},
    {"refusal_with_empty_error", R"({"ok":false,"error":""})", R"({"ok":false,"error":""})"},
    {"keys_in_any_order", R"({"servers":[],"error":"e","ok":false})",
     R"({"ok":false,"error":"e","servers":[]})"},
    {"whitespace_and_newline_around", " \t{ \"ok\" : true }\r\n", R"({"ok":true})"},
    {"status_in_full", R"({"ok":true,"status":)" + status() + "}",
     R"({"ok":true,"status":)" + status_out + "}"},
    {"status_error_null_is_absent",
     R"({"ok":true,"status":)" + status("\"active\"", R"("error":null,)") + "}",
     R"({"ok":true,"status":)" + status_out + "}"},
    {"access_object_form", R"({"ok":true,"status":)" + status(R"({"active":null})") + "}",
     R"({"ok":true,"status":)" + status_out + "}"},
    {"unknown_phase_and_server",
     R"({"ok":true,"status":{"daemon_version":"","desired_connected":false,"phase":"disconnected","server_id":"","access":"new","rx_bytes":18446744073709551615,"tx_bytes":0}})",
     R"({"ok":true,"status":{"daemon_version":"","desired_connected":false,"phase":"disconnected","server_id":"","access":"new","rx_bytes":18446744073709551615,"tx_bytes":0}})"},
    {"server_defaults", R"({"ok":true,"servers":[)" + server() + "]}",
     R"({"ok":true,"servers":[)" + server(R"("checked":0,)", transport_out) + "]}"},
    {"checked_at_limits",
     R"({"ok":true,"servers":[)" + server(R"("checked":-9223372036854775808,)") + "]}",
     R"({"ok":true,"servers":[)" + server(R"("checked":-9223372036854775808,)", transport_out) +
         "]}"},
    {"transport_in_full",
     R"({"ok":true,"servers":[)" +
         server("", R"({"sni":"a.b","capabilities":["x","y"],"port":65535,"protocol":"xray"})") +
         "]}",
     R"({"ok":true,"servers":[)" +
         server(R"("checked":0,)",
                R"({"protocol":"xray","port":65535,"capabilities":["x","y"],"sni":"a.b"})") +
         "]}"},
    {"unknown_keys_at_every_level",
     R"({"x":{"a":[1,{"b":null}]},"ok":true,"servers":[)" +
         server(R"("extra":[[["deep"]]],)", R"({"protocol":"awg","more":{},"port":51820})") +
         R"(],"status":)" + status("\"active\"", R"("new_key":1.5e3,)") + "}",
     R"({"ok":true,"status":)" + status_out + R"(,"servers":[)" +
         server(R"("checked":0,)", transport_out) + "]}"},
    {"surrogate_keys_in_skipped_objects", R"({"ok":true,"x":{"\ud800":{"\udc00":1e400}}})",
     R"({"ok":true})"},
    {"array_forms",
     R"([true,null,[ "0.3.1",true,"connected","de","active",null,10,20 ],[["de","Германия","DE",true,0,["awg",51820]]]])",
     R"({"ok":true,"status":)" + status_out + R"(,"servers":[)" +
         server(R"("checked":0,)", transport_out) + "]}"},
    {"transport_array_with_all_values",
     R"({"ok":true,"servers":[)" + server("", R"(["awg",51820,["c"],"s"])") + "]}",
     R"({"ok":true,"servers":[)" +
         server(R"("checked":0,)",
                R"({"protocol":"awg","port":51820,"capabilities":["c"],"sni":"s"})") +
         "]}"},
};

// GoogleTest wants these names distinct and made of letters, digits and underscores, so a new
// row's name has to keep to both.
INSTANTIATE_TEST_SUITE_P(Protocol, ValidReply, testing::ValuesIn(valid_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Positions count bytes: the column is that of the last byte read before the
// fault was found, so each case names the text that ends there.
struct FaultCase {
    const char* name;
    std::string line;
    std::string message;
    // Located by its first occurrence in line, so it must be long enough not to match earlier. In
    // duplicate_ok a plain "ok" would stop at the first key, while the fault lies at the second.
    std::string reported_after;
};

std::string position_after(const std::string& line, const std::string& reported_after) {
    const auto found = line.find(reported_after);
    // The result becomes part of the compared string, so a piece that is not in the reply makes
    // the case fail with a readable text.
    if (found == std::string::npos) return "(no " + reported_after + " in the reply)";
    const std::string read = line.substr(0, found + reported_after.size());
    const auto last_newline = read.rfind('\n');
    const auto column =
        last_newline == std::string::npos ? read.size() : read.size() - last_newline - 1;
    const auto lines = 1 + std::count(read.begin(), read.end(), '\n');
    return " at line " + std::to_string(lines) + " column " + std::to_string(column);
}

class FaultyReply : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultyReply, GivesTheFaultText) {
    const auto& param = GetParam();
    const auto response = read_response(param.line);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), param.message + position_after(param.line, param.reported_after));
}

const std::string unknown_access_message =
    "unknown variant `{}`, expected one of `new`, `awaiting`, `active`, `revoked`, `deleted`";

// Fills the {} of the template. The text goes in as it is, without JSON escapes, because that is
// how the reader is expected to quote an unknown variant.
std::string unknown_access(const std::string& text) {
    std::string message = unknown_access_message;
    return message.replace(message.find("{}"), 2, text);
}

// Adds quotes but escapes nothing: the text must already be valid inside a JSON string, so a tab
// has to be passed as a backslash and a t.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string repeat(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

const FaultCase fault_cases[] = {
    {"empty_reply", "", "EOF while parsing a value", ""},
    {"only_newline", "\n", "EOF while parsing a value", "\n"},
    {"empty_object", "{}", "missing field `ok`", "{}"},
    {"duplicate_ok", R"({"ok":true,"ok":false})", "duplicate field `ok`", R"({"ok":true,"ok")"},
    {"duplicate_after_null", R"({"ok":true,"error":null,"error":"x"})", "duplicate field `error`",
     R"(null,"error")"},
    {"ok_null", R"({"ok":null})", "invalid type: null, expected a boolean", "null"},
    {"ok_as_number", R"({"ok":1})", "invalid type: integer `1`, expected a boolean", "1"},
    {"ok_as_text", R"({"ok":"true"})", "invalid type: string \"true\", expected a boolean",
     R"("true")"},
    {"reply_is_a_string", R"("ok")", "invalid type: string \"ok\", expected struct Response",
     R"("ok")"},
    {"reply_is_null", "null", "invalid type: null, expected struct Response", "null"},
    {"trailing_characters", R"({"ok":true}x)", "trailing characters", "x"},
    {"second_line_in_the_text", "{\"ok\":true}\n{}", "trailing characters", "\n{"},
    {"cut_short", R"({"ok":true)", "EOF while parsing an object", "true"},
    {"error_as_number", R"({"ok":false,"error":5})", "invalid type: integer `5`, expected a string",
     "5"},
    {"servers_as_object", R"({"ok":true,"servers":{}})", "invalid type: map, expected a sequence",
     R"("servers":)"},
    {"status_as_list_of_one", R"({"ok":true,"status":[1]})",
     "invalid type: integer `1`, expected a string", "[1"},
    {"access_capitalised", R"({"ok":true,"status":)" + status(R"("Active")") + "}",
     unknown_access("Active"), R"("Active")"},
    {"access_object_unknown", R"({"ok":true,"status":)" + status(R"({"gone":null})") + "}",
     unknown_access("gone"), R"({"gone")"},
    {"access_object_with_value", R"({"ok":true,"status":)" + status(R"({"active":1})") + "}",
     "invalid type: integer `1`, expected unit", R"({"active":1)"},
    {"access_number", R"({"ok":true,"status":)" + status("1") + "}", "expected value",
     R"("access":1)"},
    {"status_missing_tx_bytes",
     R"({"ok":true,"status":{"daemon_version":"1","desired_connected":true,"phase":"p","server_id":"s","access":"new","rx_bytes":0}})",
     "missing field `tx_bytes`", R"("rx_bytes":0})"},
    {"rx_bytes_fraction", R"({"ok":true,"status":)" + status("\"new\"", R"("rx_bytes":1.5,)") + "}",
     "invalid type: floating point `1.5`, expected u64", "1.5"},
    {"rx_bytes_quoted", R"({"ok":true,"status":{"rx_bytes":"1"}})",
     "invalid type: string \"1\", expected u64", R"("1")"},
    {"server_without_transport",
     R"({"ok":true,"servers":[)" + server() +
         R"(,{"id":"x","name":"x","country":"x","available":true}]})",
     "missing field `transport`", R"("x","available":true})"},
    {"checked_null", R"({"ok":true,"servers":[)" + server(R"("checked":null,)") + "]}",
     "invalid type: null, expected i64", R"("checked":null)"},
    {"capabilities_null",
     R"({"ok":true,"servers":[)" + server("", R"({"protocol":"a","port":1,"capabilities":null})") +
         "]}",
     "invalid type: null, expected a sequence", R"("capabilities":null)"},
    {"port_above_u16",
     R"({"ok":true,"servers":[)" + server("", R"({"protocol":"a","port":65536})") + "]}",
     "invalid value: integer `65536`, expected u16", "65536"},
    {"port_negative",
     R"({"ok":true,"servers":[)" + server("", R"({"protocol":"a","port":-1})") + "]}",
     "invalid value: integer `-1`, expected u16", "-1"},
    {"transport_missing_port",
     R"({"ok":true,"servers":[)" + server("", R"({"protocol":"a"})") + "]}", "missing field `port`",
     R"({"protocol":"a"})"},
    {"array_response_too_short", "[true]",
     "invalid length 1, expected struct Response with 4 elements", "[true]"},
    {"array_response_too_long", "[true,null,null,null,1]", "trailing characters", "null,1"},
    {"array_transport_too_short", R"({"ok":true,"servers":[)" + server("", R"(["a"])") + "]}",
     "invalid length 1, expected struct Transport with 4 elements", R"(["a"])"},
    {"array_server_too_short", R"({"ok":true,"servers":[["a","b","c",true]]})",
     "invalid length 4, expected struct Server with 6 elements", "true]"},
    {"array_status_too_short", R"({"ok":true,"status":["1",true,"p","s","new",null,0]})",
     "invalid length 7, expected struct RuntimeStatus with 8 elements", "0]"},
    {"first_fault_wins", R"({"ok":5,"ok":true})", "invalid type: integer `5`, expected a boolean",
     "5"},
    {"syntax_in_skipped_value", R"({"ok":true,"x":[1,}]})", "expected value", "[1,}"},
    // An offending string is quoted as it is up to 200 characters, and cut
    // with "…" beyond, so that no fault text grows with the reply.
    {"access_of_200_characters",
     R"({"ok":true,"status":)" + status(quoted(std::string(200, 'a'))) + "}",
     unknown_access(std::string(200, 'a')), quoted(std::string(200, 'a'))},
    {"access_of_17000_characters",
     R"({"ok":true,"status":)" + status(quoted(std::string(17000, 'a'))) + "}",
     unknown_access(std::string(200, 'a') + "…"), quoted(std::string(17000, 'a'))},
    {"access_cut_by_characters_not_bytes",
     R"({"ok":true,"status":)" + status(quoted(repeat("ж", 201))) + "}",
     unknown_access(repeat("ж", 200) + "…"), quoted(repeat("ж", 201))},
    {"access_keeps_its_tab", R"({"ok":true,"status":)" + status(R"("a\tb")") + "}",
     unknown_access("a\tb"), R"("a\tb")"},
    {"access_object_key_cut",
     R"({"ok":true,"status":)" + status("{" + quoted(std::string(300, 'k')) + ":null}") + "}",
     unknown_access(std::string(200, 'k') + "…"), "{" + quoted(std::string(300, 'k'))},
    {"long_string_of_wrong_type", R"({"ok":)" + quoted("\\t" + std::string(300, 'x')) + "}",
     "invalid type: string \"\\t" + std::string(199, 'x') + "…\", expected a boolean",
     quoted("\\t" + std::string(300, 'x'))},
    {"too_deep_in_skipped_value",
     R"({"ok":true,"x":)" + std::string(127, '[') + std::string(127, ']') + "}",
     "recursion limit exceeded", ":" + std::string(127, '[')},
};

INSTANTIATE_TEST_SUITE_P(Protocol, FaultyReply, testing::ValuesIn(fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// servers_reply(3, a, b): a catalogue of a, a and b.
std::string servers_reply(std::size_t count, const std::string& one, const std::string& last) {
    std::string line = R"({"ok":true,"servers":[)";
    // Starts at 1 because last supplies the final server: a count of 1 gives last alone, and so
    // does 0.
    for (std::size_t i = 1; i < count; ++i) line += one + ",";
    return line + last + "]}";
}

// Each limit is met exactly, then passed by one; over a limit the reply
// gives the one fault text, without a position, and nothing of it is read.
TEST(Protocol, ReplyLimits) {
    const std::string tiny = R"(["","","",true,0,["",0]])";
    const std::string four_capabilities = R"(["","","",true,0,["",0,["","","",""]]])";
    const std::string five_capabilities = R"(["","","",true,0,["",0,["","","","",""]]])";
    const std::size_t bytes = reply_limits.text_bytes;
    const std::size_t servers = reply_limits.servers;
    const std::size_t four_each = reply_limits.list_texts / 4;
    auto version = [](const std::string& text) {
        return R"({"ok":true,"status":[")" + text + R"(",true,"p","s","new",null,0,0]})";
    };
    struct Case {
        const char* name;
        std::string within;  // empty: no line just within
        std::string over;
    };
    const Case cases[] = {
        {"error text", R"({"ok":false,"error":")" + std::string(bytes, 'e') + "\"}",
         R"({"ok":false,"error":")" + std::string(bytes + 1, 'e') + "\"}"},
        // Counted once decoded: six bytes of escape make one byte of text.
        {"escaped text", R"({"ok":false,"error":")" + repeat("\\u0041", bytes) + "\"}",
         R"({"ok":false,"error":")" + repeat("\\u0041", bytes + 1) + "\"}"},
        {"version", version(std::string(bytes, 'v')), version(std::string(bytes + 1, 'v'))},
        {"access", "",
         R"({"ok":true,"status":)" + status(quoted(std::string(bytes + 1, 'a'))) + "}"},
        {"servers", servers_reply(servers, tiny, tiny), servers_reply(servers + 1, tiny, tiny)},
        {"capabilities over all servers",
         servers_reply(four_each, four_capabilities, four_capabilities),
         servers_reply(four_each, four_capabilities, five_capabilities)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        if (!row.within.empty()) {
            const auto within = read_response(row.within);
            EXPECT_TRUE(within) << within.error().substr(0, 200);
        }
        const auto refused = read_response(row.over);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), reply_too_long_text);
    }
}

// A catalogue of 50,000 servers as the service describes them, with long
// names and three capabilities each, reads whole.
TEST(Protocol, LargeRealisticCatalogueReads) {
    const Response catalogue = test::realistic_catalogue(50'000);
    const std::string line = write_response(catalogue) + "\n";
    EXPECT_LT(line.size(), reply_limits.line_bytes);
    const auto read = read_response(line);
    ASSERT_TRUE(read) << read.error();
    // Compares the records themselves, so a field that write_response left out would be noticed
    // here, where a comparison of texts would miss it.
    EXPECT_EQ(*read, catalogue);
}

// Valid JSON that no field could hold: under a key the record does not know
// it is skipped at every level, nested or not, as if the key were absent; in
// a field of its kind it stays a fault.
struct SkippedCase {
    const char* name;
    std::string value;
    std::string fault_in_field;  // the message, with the value in "rx_bytes" or "error"
};

class SkippedValue : public testing::TestWithParam<SkippedCase> {};

TEST_P(SkippedValue, ReadsAsIfTheKeyWereAbsentButFailsInAField) {
    const std::string& v = GetParam().value;
    // Holds the value twice, as a list element and under a key inside the list: 1e400 becomes
    // [1e400,{"k":1e400}].
    const std::string nested = "[" + v + R"(,{"k":)" + v + "}]";
    // The unknown keys sit in the reply, a server, its transport and the status, with known keys
    // still to come after most of them. Skipping must therefore stop exactly at the end of the
    // value, or the next key would be misread.
    const std::string with_extras =
        R"({"x":)" + v + R"(,"ok":true,"servers":[)" +
        server(R"("extra":)" + nested + ",",
               R"({"protocol":"awg","more":)" + v + R"(,"port":51820})") +
        R"(],"status":)" + status("\"active\"", R"("new_key":)" + v + ",") + R"(,"y":)" + nested +
        "}";
    const auto read = read_response(with_extras);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(write_response(*read), R"({"ok":true,"status":)" + status_out + R"(,"servers":[)" +
                                         server(R"("checked":0,)", transport_out) + "]}");

    // Strings go to error and numbers to rx_bytes. The status can do without its other fields,
    // because the bad value ends the read before missing fields are looked for.
    const std::string in_field = v.front() == '"'
                                     ? R"({"ok":false,"error":)" + v + "}"
                                     : R"({"ok":true,"status":{"rx_bytes":)" + v + "}}";
    const auto refused = read_response(in_field);
    ASSERT_FALSE(refused);
    // A bad escape is reported where it ends, before the closing quote.
    const std::string reported_after = v.front() == '"' ? v.substr(0, v.size() - 1) : v;
    EXPECT_EQ(refused.error(),
              GetParam().fault_in_field + position_after(in_field, reported_after));
}

// A double ends near 1.8e308, so 1e400 and a 1 with 999 zeros are out of range. 1e-400 shrinks to
// 0.0 instead, which is a valid number, and fails only because rx_bytes takes an integer. In
// leading_surrogate_before_a_letter the second escape is well formed but no trailing surrogate, so
// the first stays alone and the fault is found after both.
const SkippedCase skipped_cases[] = {
    {"exponent_too_large", "1e400", "number out of range"},
    {"negative_exponent_too_large", "-1.5E+400", "number out of range"},
    {"exponent_too_small", "1e-400", "invalid type: floating point `0.0`, expected u64"},
    {"integer_of_1000_digits", "1" + std::string(999, '0'), "number out of range"},
    {"exponent_beyond_any_integer", "1e99999999999999999999", "number out of range"},
    {"lone_leading_surrogate", R"("\ud800")", "lone leading surrogate in hex escape"},
    {"leading_surrogate_before_a_letter", R"("\ud800\u0041")",
     "lone leading surrogate in hex escape"},
    {"lone_trailing_surrogate", R"("a\udc00")", "lone trailing surrogate in hex escape"},
};

INSTANTIATE_TEST_SUITE_P(Protocol, SkippedValue, testing::ValuesIn(skipped_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Protocol, ReadsNestingUpToTheLimit) {
    // The reply object is the first level, so an ignored value may hold 126.
    const auto deepest = R"({"ok":true,"x":)" + std::string(126, '[') + std::string(126, ']') + "}";
    // Together with the object this makes 127 levels. One bracket more is the
    // too_deep_in_skipped_value case, so the two tests hold the limit from both sides.
    EXPECT_TRUE(read_response(deepest));
}

TEST(Protocol, AccessNames) {
    // These are the names for display. The reader takes the lower-case wire names and refuses
    // "Active", as access_capitalised shows, so the two sets cannot be exchanged.
    const std::pair<AccessState, const char*> names[] = {
        {AccessState::new_, "New"},        {AccessState::awaiting, "Awaiting"},
        {AccessState::active, "Active"},   {AccessState::revoked, "Revoked"},
        {AccessState::deleted, "Deleted"},
    };
    for (const auto& [state, display] : names) {
        EXPECT_EQ(access_display_name(state), display);
        // Sends the wire name back through the reader, so access_wire_name and the reader must
        // agree on each state listed above.
        const std::string line = R"({"ok":true,"status":)" +
                                 status("\"" + std::string(access_wire_name(state)) + "\"") + "}";
        const auto response = read_response(line);
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(response->status->access, state);
    }
}

}  // namespace
}  // namespace velorn
