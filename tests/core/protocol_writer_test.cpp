/*
 * Pins down the JSON lines that carry requests and responses, both as written and as read back.
 * Requests are compared byte for byte with fixed lines, and faulty ones by their exact fault text
 * and position. Responses go through a round trip, writing and then reading, and one of them is
 * also compared with its literal line to fix the order of fields. Newlines are not part of what
 * the writers return, but the readers accept one at the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "velorn/protocol.hpp"

namespace velorn {
namespace {

struct RequestCase {
    const char* name;
    Request request;
    std::string line;
};

class RequestLine : public testing::TestWithParam<RequestCase> {};

TEST_P(RequestLine, IsWrittenByteForByteAndReadBack) {
    EXPECT_EQ(write_request(GetParam().request), GetParam().line);
    // Reads the line from the table and not the writer's output, so a mistake shared by writer and
    // reader cannot cancel itself out.
    const auto read = read_request(GetParam().line);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, GetParam().request);
}

const RequestCase request_cases[] = {
    {"status", Request::status(), R"({"action":"status"})"},
    {"catalog", Request::catalog(), R"({"action":"catalog"})"},
    {"request_access", Request::request_access(), R"({"action":"request_access"})"},
    {"select", Request::select("germany"), R"({"action":"select","server_id":"germany"})"},
    {"connect", Request::connect(), R"({"action":"connect"})"},
    {"disconnect", Request::disconnect(), R"({"action":"disconnect"})"},
    {"select_quotation_mark", Request::select("a\"b"), R"({"action":"select","server_id":"a\"b"})"},
    {"select_backslash", Request::select("a\\b"), R"({"action":"select","server_id":"a\\b"})"},
    {"select_short_escapes", Request::select("\b\t\n\f\r"),
     R"({"action":"select","server_id":"\b\t\n\f\r"})"},
    {"select_other_controls", Request::select(std::string("\0\x1f\x7f", 3)),
     "{\"action\":\"select\",\"server_id\":\"\\u0000\\u001f\x7f\"}"},
    {"select_non_ascii_raw", Request::select("Москва/é"),
     R"({"action":"select","server_id":"Москва/é"})"},
    {"select_empty", Request::select(""), R"({"action":"select","server_id":""})"},
};

INSTANTIATE_TEST_SUITE_P(Protocol, RequestLine, testing::ValuesIn(request_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counts cover the line without a newline. For select, {"action":"select" is 18 bytes,
// ,"server_id":"germany" is 22 and the closing brace makes 41.
TEST(Protocol, SelectLineHasTheDocumentedLength) {
    EXPECT_EQ(write_request(Request::select("germany")).size(), 41u);
    EXPECT_EQ(write_request(Request::status()).size(), 19u);
    EXPECT_EQ(write_request(Request::request_access()).size(), 27u);
}

struct RequestFaultCase {
    const char* name;
    std::string line;
    std::string fault;
};

class FaultyRequest : public testing::TestWithParam<RequestFaultCase> {};

TEST_P(FaultyRequest, GivesTheFaultText) {
    const auto request = read_request(GetParam().line);
    // Stops the test if the line was accepted, because there is then no fault to read below.
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error(), GetParam().fault);
}

// A missing field is noticed only at the closing brace, so its column is the length of the line:
// 17 for the one without an action. A repeated key faults as soon as the key is read, at column
// 27, before its value. An unknown action faults at the end of its value, column 18.
const RequestFaultCase request_fault_cases[] = {
    {"empty", "", "EOF while parsing a value at line 1 column 0"},
    {"no_action", R"({"server_id":"x"})", "missing field `action` at line 1 column 17"},
    {"select_without_id", R"({"action":"select"})",
     "missing field `server_id` at line 1 column 19"},
    {"unknown_action", R"({"action":"Status"})",
     "unknown variant `Status`, expected one of `status`, `catalog`, `request_access`, `select`, "
     "`connect`, `disconnect` at line 1 column 18"},
    {"duplicate_action", R"({"action":"status","action":"connect"})",
     "duplicate field `action` at line 1 column 27"},
    {"not_an_object", "[]",
     "invalid type: sequence, expected internally tagged enum Request at line 1 column 0"},
    {"id_not_text", R"({"action":"select","server_id":7})",
     "invalid type: integer `7`, expected a string at line 1 column 32"},
    {"trailing", R"({"action":"status"} 1)", "trailing characters at line 1 column 21"},
};

INSTANTIATE_TEST_SUITE_P(Protocol, FaultyRequest, testing::ValuesIn(request_fault_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The id comes before the action here, so the reader cannot yet know whether it matters. It must
// accept the keys in any order and drop the id once the action turns out to be connect.
TEST(Protocol, RequestReaderSkipsUnknownKeysAndIgnoresTheIdOfOtherActions) {
    const auto request = read_request(R"({"v":[1,{}],"server_id":"x","action":"connect"})"
                                      "\n");
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(*request, Request::connect());
}

Response full_response() {
    Response response;
    response.ok = false;
    response.error = "Сбой: \"кавычки\" и \\ и \n";
    RuntimeStatus status;
    status.daemon_version = "0.3.1";
    status.desired_connected = true;
    status.phase = "waiting_network";
    status.server_id = "nl-1";
    status.access = AccessState::revoked;
    status.error = "tunnel\tdown";
    // The largest 64-bit value; a path through a double or a signed integer would not bring it
    // back intact.
    status.rx_bytes = UINT64_MAX;
    status.tx_bytes = 7;
    response.status = status;
    Server server;
    server.id = "nl-1";
    server.name = "Нидерланды";
    server.country = "NL";
    server.available = true;
    server.checked = INT64_MIN;
    server.transport = Transport{"xray", 443, {"reality", "vision"}, "example.org"};
    // A server with little but its id set, so that defaults and absent optional fields are tested
    // beside the full one in the same list.
    Server bare;
    bare.id = "x";
    bare.transport.port = 0;
    response.servers = std::vector<Server>{server, bare};
    return response;
}

TEST(Protocol, ResponseRoundTrip) {
    // The first response has no server list and the second has an empty one; these must stay
    // different after the round trip.
    const Response responses[] = {Response{}, Response{true, {}, {}, std::vector<Server>{}},
                                  full_response()};
    for (const Response& response : responses) {
        const std::string line = write_response(response);
        // A message is one line, so a raw newline would split it. The full response has an error
        // text that ends in a newline, which must therefore be written as an escape.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        const auto read = read_response(line + "\n");
        ASSERT_TRUE(read) << read.error() << " in " << line;
        EXPECT_EQ(*read, response) << line;
    }
}

TEST(Protocol, ResponseIsWrittenInDeclarationOrderWithoutAbsentFields) {
    Response response;
    response.ok = true;
    // Absent optional fields are left out, here the error, the status and the transport's last
    // field, but a false flag and an empty capabilities list are still written.
    response.servers =
        std::vector<Server>{Server{"a", "b", "c", false, -3, Transport{"p", 1, {}, {}}}};
    EXPECT_EQ(write_response(response),
              R"({"ok":true,"servers":[{"id":"a","name":"b","country":"c","available":false,)"
              R"("checked":-3,"transport":{"protocol":"p","port":1,"capabilities":[]}}]})");
}

}  // namespace
}  // namespace velorn
