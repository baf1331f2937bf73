// The file container never writes a document its readers refuse: a number
// that is not finite has no JSON form they accept, so such a document is
// refused before any byte is made, naming where the number is.
#include <cfloat>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "HubraLite/FileDefinitions/FileContainer.h"

namespace
{
using HubraLite::Definitions::Version;
namespace FL = HubraLite::FileDefinitions;
using Bytes = std::vector<unsigned char>;

// Both tests build their header from this text, so the refused and the accepted documents differ
// only in what they hold.
const std::string s_Magic = "~4465766963652053657474696E6773~";

// Every number here is finite, so a row that changes one value leaves exactly one number to find.
// Appending the same user twice stores two separate copies: changing users[1] leaves users[0] as
// it was, and the index in the reported path is tested too.
Json::Value Sample()
{
    Json::Value document(Json::objectValue);
    document["name"] = "left";
    document["users"] = Json::Value(Json::arrayValue);
    Json::Value user(Json::objectValue);
    user["id"] = 7;
    user["offset"]["x"] = 0.5;
    user["offset"]["y"] = -1.0;
    document["users"].append(user);
    document["users"].append(user);
    document["values"] = Json::Value(Json::arrayValue);
    document["values"].append(1.0);
    document["values"].append(2.0);
    return document;
}

TEST(NonFiniteNumber, DocumentsHoldingOneAreRefusedWithWhereItIs)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        const char* what;
        // A plain function pointer takes only lambdas that capture nothing, so the bad number is
        // passed in as an argument.
        void (*change)(Json::Value&, double);
        double value;
        const char* where;
    };
    const Row rows[] = {
        {"deep in an array of objects", [](Json::Value& d, double v) { d["users"][1]["offset"]["y"] = v; }, infinity,
         "users[1].offset.y"},
        {"negative infinity", [](Json::Value& d, double v) { d["users"][0]["offset"]["x"] = v; }, -infinity,
         "users[0].offset.x"},
        {"NaN in an array", [](Json::Value& d, double v) { d["values"][1] = v; }, nan, "values[1]"},
        {"top-level member", [](Json::Value& d, double v) { d["scale"] = v; }, nan, "scale"},
        {"bare number", [](Json::Value& d, double v) { d = v; }, infinity, "(root)"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Json::Value document = Sample();
        row.change(document, row.value);

        std::string where;
        EXPECT_TRUE(FL::FindNonFiniteNumber(document, where));
        EXPECT_EQ(where, row.where);

        for (const bool compressed : {false, true})
        {
            // Starting with bytes already in the output shows a refused write neither clears it
            // nor appends to it.
            Bytes bytes = {1, 2, 3};
            try
            {
                FL::WriteToBytes(document, FL::CombineHeader(s_Magic, Version(3, 1, 1), compressed), compressed, false,
                                 bytes);
                ADD_FAILURE() << "written";
            }
            catch (const std::runtime_error& error)
            {
                // The whole message is compared: the constant, then the path with nothing between.
                // Another exception type would pass this handler and fail the test.
                EXPECT_EQ(std::string(error.what()), std::string(FL::s_ErrorNonFiniteNumber) + row.where);
            }
            EXPECT_EQ(bytes, (Bytes{1, 2, 3}));
        }
    }
}

// Finite extremes are written and read back as they were; nested documents
// name the full path.
TEST(NonFiniteNumber, FiniteDocumentsAreWrittenAndReadBack)
{
    Json::Value document = Sample();
    document["largest"] = static_cast<double>(FLT_MAX);
    document["smallest"] = -DBL_MAX;
    document["tiny"] = DBL_MIN;
    document["empty object"] = Json::Value(Json::objectValue);
    document["empty array"] = Json::Value(Json::arrayValue);
    // A preset text shows that a search without a find leaves the caller's string alone.
    std::string where = "unchanged";
    EXPECT_FALSE(FL::FindNonFiniteNumber(document, where));
    EXPECT_EQ(where, "unchanged");

    const std::string header = FL::CombineHeader(s_Magic, Version(3, 1, 1), false);
    Bytes bytes;
    ASSERT_NO_THROW(FL::WriteToBytes(document, header, false, false, bytes));
    Json::Value read;
    std::string error;
    ASSERT_TRUE(FL::FromBytes(bytes, static_cast<unsigned int>(header.size()), false, false, read, error)) << error;
    // The comparison is exact, so the written digits must give back the same doubles, and an empty
    // object or array must not come back as null.
    EXPECT_EQ(read, document);

    // Deeper than the JSON reader allows (its limit is 1000).
    Json::Value deep(Json::arrayValue);
    Json::Value* innermost = &deep;
    for (int level = 0; level < 5000; ++level)
    {
        // The pointer moves to the array just added, so each pass nests one level deeper without
        // recursion.
        innermost = &innermost->append(Json::Value(Json::arrayValue));
    }
    innermost->append(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(FL::FindNonFiniteNumber(deep, where));
    // The outer array and the 5000 inside it each add "[0]", three characters, so 15003 in all.
    // The string still held "unchanged" before the call, so the search must replace it, not append
    // to it.
    EXPECT_EQ(where.size(), 5001u * 3u);
}
} // namespace
