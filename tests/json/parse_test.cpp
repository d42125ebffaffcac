/*
 * Pins down which texts parse accepts, what value each yields, and that every refusal has the same
 * error. Two tables drive the accepted and refused texts, with value_text turning a parsed value
 * into canonical text for comparison. Generated texts then probe the nesting limit and containers
 * of many sizes, where the way of building them changes. The last tests cover the value type
 * itself: the order of its alternatives, its accessors and the default error.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/json.h"
#include "value_text.h"

namespace halvora::json {
namespace {

using json_test::value_text;
using namespace std::string_view_literals;

// The expected text may differ from the input: whitespace goes, escapes are decoded, and object
// members come out sorted by key.
struct Accepted {
    std::string_view text;
    std::string_view expected;  // canonical text of the value, as value_text writes it
};

const Accepted accepted_cases[] = {
    // scalars and whitespace
    {"42", "42"},
    {" \t\r\n42 \t\r\n", "42"},
    {"true", "true"},
    {"false", "false"},
    {"null", "null"},
    {"\"\"", "\"\""},
    {"\"plain text\"", "\"plain text\""},
    // integers
    {"0", "0"},
    {"-0", "0"},
    {"007", "7"},
    {"-12", "-12"},
    {"9223372036854775807", "9223372036854775807"},
    {"-9223372036854775808", "-9223372036854775808"},
    // containers
    {"[]", "[]"},
    {"[ ]", "[]"},
    {"{}", "{}"},
    {"{ }", "{}"},
    {"[1,\"a\",true,false,null,[],{}]", "[1,\"a\",true,false,null,[],{}]"},
    {" [ 1 , [ 2 , [ 3 ] ] ] ", "[1,[2,[3]]]"},
    {"{\"b\":[1,2],\"a\":{\"c\":\"d\"}}", "{\"a\":{\"c\":\"d\"},\"b\":[1,2]}"},
    {" { \"k\" : 1 , \"l\" : 2 } ", "{\"k\":1,\"l\":2}"},
    {"{\"\":0}", "{\"\":0}"},
    // duplicate keys keep the first occurrence, compared after escape decoding
    {"{\"a\":1,\"a\":2}", "{\"a\":1}"},
    {"{\"a\":1,\"\\u0061\":2}", "{\"a\":1}"},
    {"{\"a\":[1],\"b\":2,\"a\":{\"x\":3}}", "{\"a\":[1],\"b\":2}"},
    // escapes
    {R"("\"\\\/\b\f\n\r\t")", "\"\\\"\\\\/\\b\\f\\n\\r\\t\""},
    {R"("\u00e9")", "\"\xC3\xA9\""},
    {R"("\u00E9")", "\"\xC3\xA9\""},
    {R"("\u0041\u007f\u0080\u07ff\u0800\uffff")", "\"A\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\""},
    {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
    {R"("\uD800\uDC00\uDBFF\uDFFF")", "\"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\""},
    {R"("a\u0000b")", "\"a\\u0000b\""},
    // non-ASCII text passes through unchanged; DEL is an ordinary byte
    {"\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\x7F\"",
     "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\x7F\""},
};

// The failure message carries the input text, as the canonical values alone may not identify the
// case.
TEST(Parse, AcceptsAndYieldsTheExpectedValue) {
    for (const Accepted& c : accepted_cases) {
        EXPECT_EQ(value_text(parse(c.text)), c.expected) << "text: " << c.text;
    }
}

// The reason is only printed when a text is wrongly accepted. The parser's own message is the same
// for every case.
struct Refused {
    std::string_view why;
    std::string_view text;
};

// Texts with a NUL byte need the sv suffix: built from a plain pointer, the view would end at the
// NUL, and "42\0" would become the valid "42". The non-ASCII space is split into two literals
// because a hexadecimal escape would otherwise swallow the digits 42. Fractions and exponents are
// refused even when the value is whole, as in "2.0". The integer cases sit just outside the signed
// 64-bit range and at 2^64, where an unsigned 64-bit magnitude would wrap to 0.
const Refused refused_cases[] = {
    {"empty", ""},
    {"whitespace only", " \t\r\n"},
    {"form feed is no whitespace", "\f42\f"},
    {"vertical tab is no whitespace", "\v42"},
    {"NUL is no whitespace", "42\0"sv},
    {"non-ASCII space",
     "\xC2\xA0"
     "42"},
    {"no value starts with ]", "]"},
    {"no value starts with a letter", "x"},
    {"capitalised literal", "True"},
    {"truncated true", "tru"},
    {"truncated false", "fals"},
    {"truncated null", "nul"},
    {"misspelt literal", "nill"},
    {"literal followed by a letter", "nullx"},
    {"array element followed by a letter", "[truex]"},
    {"plus sign", "+1"},
    {"lone minus", "-"},
    {"minus without digits", "-a"},
    {"fraction", "1.5"},
    {"exponent", "1e3"},
    {"capital exponent", "1E3"},
    {"float with zero fraction", "2.0"},
    {"hexadecimal", "0x10"},
    {"above the range", "9223372036854775808"},
    {"below the range", "-9223372036854775809"},
    {"overflowing magnitude", "18446744073709551616"},
    {"overflowing negative magnitude", "-18446744073709551616"},
    {"huge magnitude", "123456789012345678901234567890"},
    {"unterminated string", "\"abc"},
    {"lone quote", "\""},
    {"escape at the end", "\"abc\\"},
    {"raw tab in string", "\"a\tb\""},
    {"raw line feed in string", "\"a\nb\""},
    {"raw NUL in string", "\"a\0b\""sv},
    {"raw 0x1F in string", "\"\x1F\""},
    {"unknown escape", R"("\a")"},
    {"escaped single quote", R"("\'")"},
    {"escape of a digit", R"("\0")"},
    {"capital U escape", R"("\U0041")"},
    {"short unicode escape", R"("\u12")"},
    {"unicode escape cut at the end", R"("\u12)"},
    {"non-hexadecimal unicode escape", R"("\u12G4")"},
    {"sign in unicode escape", R"("\u+123")"},
    {"lone high surrogate", R"("\ud83d")"},
    {"lone high surrogate at the end", R"("\ud83d)"},
    {"lone low surrogate", R"("\ude00")"},
    {"high surrogate then ordinary escape", R"("\ud83d\u0041")"},
    {"high surrogate then letter", R"("\ud83dA")"},
    {"high surrogate then other escape", R"("\ud83d\n")"},
    {"two high surrogates", R"("\ud83d\ud83d")"},
    {"misordered surrogates", R"("\ude00\ud83d")"},
    {"short low surrogate", R"("\ud83d\ude0")"},
    {"array trailing comma", "[1,]"},
    {"array leading comma", "[,1]"},
    {"array missing comma", "[1 2]"},
    {"array unterminated", "[1"},
    {"array unterminated after comma", "[1,"},
    {"array open only", "["},
    {"array wrong closer", "[1}"},
    // long arrays, whose elements are counted before they are parsed
    {"long array trailing comma", "[1,2,3,4,5,6,]"},
    {"long array bad element", "[1,2,3,4,5,6,x,8,9]"},
    {"long array unterminated", "[1,2,3,4,5,6"},
    {"long array unterminated string", "[1,2,3,4,5,\"6]"},
    {"long array wrong closer", "[1,2,3,4,5,6}"},
    {"long array closed early", "[1,2,3,4,5]6,7]"},
    {"long array inside unterminated", "[[1,2,3,4,5,6],[1,2,3,4,5,6]"},
    {"long array too deep",
     "[1,2,3,4,5,[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"},
    {"object trailing comma", "{\"a\":1,}"},
    {"object missing colon", "{\"a\" 1}"},
    {"object key without quotes", "{a:1}"},
    {"object integer key", "{1:1}"},
    {"object missing value", "{\"a\":}"},
    {"object missing comma", "{\"a\":1 \"b\":2}"},
    {"object unterminated", "{\"a\":1"},
    {"object key only", "{\"a\""},
    {"object open only", "{"},
    {"object wrong closer", "{\"a\":1]"},
    {"duplicate key with bad value", "{\"a\":1,\"a\":tru}"},
    {"second value", "1 2"},
    {"trailing bracket", "[]]"},
    {"trailing text", "{} x"},
    {"invalid UTF-8 byte", "\"\xFF\""},
    {"overlong form in string", "\"\xC0\xAF\""},
    {"encoded surrogate in string", "\"\xED\xA0\x80\""},
    {"invalid UTF-8 after the value", "1 \xFF"},
    {"invalid UTF-8 after the value without space", "\"a\"\x80"},
};

TEST(Parse, RefusesWithError) {
    for (const Refused& c : refused_cases) {
        try {
            parse(c.text);
            // Reached only if parse returned. ADD_FAILURE does not stop the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted (" << c.why << "): " << c.text;
        } catch (const Error& error) {
            // The message gives neither a position nor a reason, so callers can rely on this one
            // fixed text.
            EXPECT_STREQ(error.what(), "invalid JSON");
        }
    }
}

// Wraps inner in the given number of arrays: 2 levels around "1" give [[1]].
std::string nested_arrays(int levels, std::string_view inner) {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

// Wraps inner in objects with a single key: 2 levels around "1" give {"k":{"k":1}}.
std::string nested_objects(int levels, std::string_view inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) {
        text += "{\"k\":";
    }
    return text + std::string(inner) + std::string(static_cast<std::size_t>(levels), '}');
}

// Owns its text, unlike the tables above, because the nested texts are built at run time.
struct DepthCase {
    std::string text;
    bool accepted;
};

// A value may have at most 64 containers around it. So 65 empty arrays pass, as the innermost has
// 64 around it, but a number inside 65 arrays does not. Arrays and objects share the limit. The
// text with 100000 levels must end in an ordinary Error, however deep the input goes.
TEST(ParseDepth, LimitHoldsAtItsBoundaries) {
    const DepthCase cases[] = {
        {nested_arrays(65, ""), true},    {nested_arrays(66, ""), false},    {nested_arrays(64, "1"), true},
        {nested_arrays(65, "1"), false},  {nested_objects(64, "1"), true},   {nested_objects(65, "1"), false},
        {nested_objects(64, "{}"), true}, {nested_objects(65, "{}"), false}, {nested_arrays(100000, ""), false},
    };
    for (const DepthCase& c : cases) {
        // The printed text is cut to 80 characters, since one case is 200000 characters long.
        if (c.accepted) {
            EXPECT_NO_THROW(parse(c.text)) << c.text.substr(0, 80);
        } else {
            EXPECT_THROW(parse(c.text), Error) << c.text.substr(0, 80);
        }
    }
}

TEST(ParseDepth, DeepestAcceptedValueIsComplete) {
    const Value value = parse(nested_arrays(64, "1"));
    // Walks down by pointer into the parsed value, which must therefore outlive the walk. Each of
    // the 64 steps expects an array of exactly one element.
    const Value* level = &value;
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(level->as_array().size(), 1U);
        level = &level->as_array().front();
    }
    EXPECT_EQ(level->as_integer(), 1);
}

// Arrays fill a small first buffer and then grow; every length around those steps keeps every element.
TEST(ParseArray, KeepsEveryElementInOrderAtEveryLength) {
    // Even positions hold objects and odd ones arrays, so length 2 gives [{"n":0},[1]]. Elements
    // that own storage show whether growing the buffer carries their contents along.
    for (long length = 0; length <= 70; ++length) {
        std::string text = "[";
        for (long i = 0; i < length; ++i) {
            text += (i > 0 ? "," : "") + std::string(i % 2 == 0 ? "{\"n\":" : "[") + std::to_string(i) +
                    (i % 2 == 0 ? "}" : "]");
        }
        const Value value = parse(text + "]");
        const Value::Array& elements = value.as_array();
        // Checked with ASSERT because the loop below indexes up to length.
        ASSERT_EQ(elements.size(), static_cast<std::size_t>(length));
        for (long i = 0; i < length; ++i) {
            const Value& element = elements[static_cast<std::size_t>(i)];
            const Value& number = i % 2 == 0 ? element.as_object().at("n") : element.as_array().at(0);
            ASSERT_EQ(number.as_integer(), i) << "length " << length;
        }
    }
}

// Long arrays are counted ahead of their parse; brackets, commas and quotes inside strings must not
// change what the parse finds, however the long arrays nest. The text is canonical, so the value must
// write back to it exactly.
TEST(ParseArray, LongArraysNestedAndHoldingStructuralBytesInStrings) {
    // The literal holds an escaped quote and ends in an escaped backslash just before its closing
    // quote, so a scan that misreads either would lose track of where the string ends.
    const std::string tricky = R"(",[]{}\\\"\\")";
    std::string text = "[";
    for (int i = 0; i < 12; ++i) {
        const std::string inner = "[" + tricky + ",[1,2,3,4,5,6],[]," + std::to_string(i) + ",{\"a\":[7,8,9,10,11]}]";
        // Elements rotate by i % 3 between an array, the bare string and an object around the
        // array. Long arrays thus occur directly inside a long array and below an object. Each
        // object has one key, so sorting members cannot change the text.
        text += (i > 0 ? "," : "") + (i % 3 == 0 ? inner : i % 3 == 1 ? tricky : "{\"k\":" + inner + "}");
    }
    text += "]";
    // Comparing with the input itself covers content, order and nesting at once.
    EXPECT_EQ(value_text(parse(text)), text);
}

// Small objects are built differently from large ones; every size around the change keeps every member,
// and of a repeated key the first value.
TEST(ParseObject, KeepsEveryMemberAndTheFirstOfARepeatedKeyAtEverySize) {
    // Each key is written twice, first with its number and then with -1. Size 2 gives
    // {"k0":0,"k1":1,"k0":-1,"k1":-1}, so the text has twice as many members as the result.
    for (int size = 0; size <= 20; ++size) {
        std::string text = "{";
        for (int i = 0; i < size; ++i) {
            text += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        }
        // The leading comma needs no condition: this loop runs only when the first one has written
        // a member.
        for (int i = 0; i < size; ++i) {
            text += ",\"k" + std::to_string(i) + "\":-1";
        }
        const Value value = parse(text + "}");
        const Value::Object& members = value.as_object();
        // Repeated keys must not add to the count, and size 0 must give an empty object.
        ASSERT_EQ(members.size(), static_cast<std::size_t>(size));
        for (int i = 0; i < size; ++i) {
            // A -1 here would mean that the later value replaced the first.
            ASSERT_EQ(members.at("k" + std::to_string(i)).as_integer(), i) << "size " << size;
        }
    }
}

// The order is null, boolean, integer, string, array, object, from 0 to 5. The accessor test below
// relies on these numbers, so a change to the order must update both.
TEST(Value, AlternativesKeepTheirIndexOrder) {
    const Value value = parse(R"([null,true,7,"s",[],{}])");
    const Value::Array& elements = value.as_array();
    ASSERT_EQ(elements.size(), 6U);
    for (std::size_t index = 0; index < elements.size(); ++index) {
        EXPECT_EQ(elements[index].storage.index(), index);
    }
}

TEST(Value, StringsKeepNulBytes) {
    const Value value = parse(R"("\u0000")");
    // The expected string is built from a count and a character, as a literal "\0" would convert
    // to an empty string.
    EXPECT_EQ(value.as_string(), std::string(1, '\0'));
}

// The positive side of the accessors; the next test covers the refusals.
TEST(Value, AccessorsReturnTheirAlternative) {
    const Value value = parse(R"({"s":"text","i":-5,"a":[1,2]})");
    const Value::Object& members = value.as_object();
    EXPECT_EQ(members.at("s").as_string(), "text");
    EXPECT_EQ(members.at("i").as_integer(), -5);
    EXPECT_EQ(members.at("a").as_array().size(), 2U);
}

// Tries each value with every accessor except the one for its own kind. Null and true have no
// accessor among the four, so all four must refuse them. The string "7" must not be converted to
// an integer.
TEST(Value, AccessorsRefuseEveryOtherAlternative) {
    const Value values = parse(R"([null,true,7,"7",[],{}])");
    for (const Value& value : values.as_array()) {
        const std::size_t index = value.storage.index();
        // Takes the access as a callable so that the call happens inside the try block.
        const auto expect_refusal = [](auto&& access) {
            try {
                access();
                ADD_FAILURE() << "accessor returned for another alternative";
            } catch (const Error& error) {
                // A wrong accessor throws the same type and message as a failed parse, so one
                // handler can deal with both.
                EXPECT_STREQ(error.what(), "invalid JSON");
            }
        };
        // Index 2 is the integer; the conditions below follow the same numbering for string, array
        // and object.
        if (index != 2)
            expect_refusal([&] { (void)value.as_integer(); });
        if (index != 3)
            expect_refusal([&] { (void)value.as_string(); });
        if (index != 4)
            expect_refusal([&] { (void)value.as_array(); });
        if (index != 5)
            expect_refusal([&] { (void)value.as_object(); });
    }
}

TEST(Error, DefaultMessage) {
    const Error error;
    EXPECT_STREQ(error.what(), "invalid JSON");
    // Code that catches std::runtime_error must see the same message through the base class.
    const std::runtime_error& base = error;
    EXPECT_STREQ(base.what(), "invalid JSON");
}

}  // namespace
}  // namespace halvora::json
