#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/error.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "xlsx/date_format.h"
#include "xlsx/workbook.h"

namespace {

using test_support::TempDir;
using ::testing::HasSubstr;
using xlsx::Cell;
using xlsx::CellType;
using xlsx::Workbook;

constexpr const char* EVENT_SHEET = "2023-03-15_12-30-00_UTC";
constexpr auto PYTHON_TIMEOUT = std::chrono::seconds(60);

// ZIP entry name -> content.
using Parts = std::map<std::string, std::string>;

// Writes the parts stored uncompressed, so that a test can damage a part's bytes in place.
void write_zip(const std::filesystem::path& path, const Parts& parts) {
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE);
        ASSERT_GE(index, 0) << zip_strerror(archive);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

constexpr const char* SPREADSHEET_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* RELATIONSHIP_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* RELATIONSHIP_TYPES =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string worksheet_xml(const std::string& sheet_data) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"") +
           SPREADSHEET_NS + "\"><sheetData>" + sheet_data + "</sheetData></worksheet>";
}

// A workbook laid out the usual way: xl/workbook.xml, xl/worksheets/sheetN.xml, and optionally
// shared strings and styles. Tests change the parts before writing them.
struct HandMadeWorkbook {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, content of <sheetData>
    std::string shared_strings;                               // the <si> items; none when empty
    std::string number_formats;                               // the <numFmt> items
    std::vector<int> cell_format_ids;                         // numFmtId of each <xf> in <cellXfs>
    bool date1904 = false;

    Parts parts() const {
        Parts parts;
        parts["[Content_Types].xml"] =
            "<?xml version=\"1.0\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
        parts["_rels/.rels"] = std::string(
                                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                   "relationships\"><Relationship Id=\"rId1\" Type=\"") +
                               RELATIONSHIP_TYPES +
                               "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
        std::string workbook = std::string("<workbook xmlns=\"") + SPREADSHEET_NS + "\" xmlns:r=\"" +
                               RELATIONSHIP_NS + "\">" +
                               (date1904 ? "<workbookPr date1904=\"true\"/>" : "<workbookPr/>") + "<sheets>";
        std::string relationships =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string number = std::to_string(i + 1);
            workbook += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + number + "\" r:id=\"rId" +
                        number + "\"/>";
            relationships += std::string("<Relationship Id=\"rId") + number + "\" Type=\"" +
                             RELATIONSHIP_TYPES + "worksheet\" Target=\"worksheets/sheet" + number +
                             ".xml\"/>";
            parts["xl/worksheets/sheet" + number + ".xml"] = worksheet_xml(sheets[i].second);
        }
        workbook += "</sheets></workbook>";
        if (!shared_strings.empty()) {
            relationships += std::string("<Relationship Id=\"rIdStrings\" Type=\"") + RELATIONSHIP_TYPES +
                             "sharedStrings\" Target=\"sharedStrings.xml\"/>";
            parts["xl/sharedStrings.xml"] =
                std::string("<sst xmlns=\"") + SPREADSHEET_NS + "\">" + shared_strings + "</sst>";
        }
        if (!cell_format_ids.empty()) {
            relationships += std::string("<Relationship Id=\"rIdStyles\" Type=\"") + RELATIONSHIP_TYPES +
                             "styles\" Target=\"styles.xml\"/>";
            std::string styles = std::string("<styleSheet xmlns=\"") + SPREADSHEET_NS + "\"><numFmts>" +
                                 number_formats + "</numFmts><cellXfs>";
            for (const int id : cell_format_ids) styles += "<xf numFmtId=\"" + std::to_string(id) + "\"/>";
            parts["xl/styles.xml"] = styles + "</cellXfs></styleSheet>";
        }
        parts["xl/workbook.xml"] = workbook;
        parts["xl/_rels/workbook.xml.rels"] = relationships + "</Relationships>";
        return parts;
    }
};

Workbook open_parts(const TempDir& folder, const Parts& parts, const std::string& file_name = "hand.xlsx") {
    write_zip(folder / file_name, parts);
    return Workbook::open_file(folder / file_name);
}

std::vector<std::string> texts_of(const xlsx::Row& row) {
    std::vector<std::string> texts;
    for (const Cell& cell : row) texts.push_back(cell.as_text());
    return texts;
}

// --- Workbooks written by libxlsxwriter -------------------------------------------------------

// Writes the same content with shared strings (the default) or inline strings (constant-memory
// mode, which writes rows as they come and so needs them in order).
void write_with_libxlsxwriter(const std::filesystem::path& path, bool constant_memory) {
    lxw_workbook_options options = {};
    options.constant_memory = constant_memory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.string().c_str(), &options);
    ASSERT_NE(workbook, nullptr);
    lxw_worksheet* readme = workbook_add_worksheet(workbook, "readme");
    lxw_worksheet* event = workbook_add_worksheet(workbook, EVENT_SHEET);
    lxw_worksheet* sparse = workbook_add_worksheet(workbook, "Données éparses");

    lxw_format* date_time = workbook_add_format(workbook);
    format_set_num_format(date_time, "yyyy-mm-dd hh:mm");
    lxw_format* day_first = workbook_add_format(workbook);
    format_set_num_format(day_first, "dd/mm/yyyy");
    lxw_format* locale_date = workbook_add_format(workbook);
    format_set_num_format(locale_date, "[$-409]d-mmm-yy");
    lxw_format* red_number = workbook_add_format(workbook);
    format_set_num_format(red_number, "[Red]0.00");
    lxw_format* builtin_date = workbook_add_format(workbook);
    format_set_num_format_index(builtin_date, 14);
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    worksheet_write_string(readme, 0, 0, "About this catalogue", nullptr);

    const char* labels[] = {"Station", " Duration Magnitude ", "Date", "Sum", "Name", "Flag", "Red", "Locale",
                            "Rich"};
    for (lxw_col_t column = 0; column < std::size(labels); ++column)
        worksheet_write_string(event, 0, column, labels[column], nullptr);
    worksheet_write_string(event, 1, 0, "ARCO", nullptr);
    worksheet_write_number(event, 1, 1, 4.2, nullptr);
    lxw_datetime when = {2023, 3, 15, 12, 30, 0.0};
    worksheet_write_datetime(event, 1, 2, &when, date_time);
    worksheet_write_formula_num(event, 1, 3, "=B2*2", nullptr, 8.4);
    worksheet_write_formula_str(event, 1, 4, "=A2&\"-X\"", nullptr, "ARCO-X");
    worksheet_write_boolean(event, 1, 5, 1, nullptr);
    worksheet_write_number(event, 1, 6, 45000.5, red_number);
    worksheet_write_number(event, 1, 7, 45000, locale_date);
    lxw_rich_string_tuple plain = {nullptr, const_cast<char*>("Velmora ")};
    lxw_rich_string_tuple strong = {bold, const_cast<char*>("University")};
    lxw_rich_string_tuple* fragments[] = {&plain, &strong, nullptr};
    worksheet_write_rich_string(event, 1, 8, fragments, nullptr);
    worksheet_write_string(event, 2, 0, "BAGN", nullptr);
    worksheet_write_number(event, 2, 1, 12, nullptr);
    lxw_datetime day = {1999, 12, 31, 0, 0, 0.0};
    worksheet_write_datetime(event, 2, 2, &day, day_first);
    worksheet_write_formula_num(event, 2, 3, "=1/0", nullptr, 0);
    worksheet_write_boolean(event, 2, 5, 0, nullptr);
    worksheet_write_number(event, 2, 7, 36525, builtin_date);

    // Rows 1, 2, 4 and 5 are not stored; row 3 has only its fifth cell.
    worksheet_write_string(sparse, 2, 4, "  padded  ", nullptr);
    worksheet_write_number(sparse, 5, 0, -0.001, nullptr);
    worksheet_write_number(sparse, 5, 2, 1e21, nullptr);

    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

TEST(XlsxReader, ReadsLibxlsxwriterWorkbooksWithSharedAndInlineStrings) {
    TempDir folder;
    for (const bool constant_memory : {false, true}) {
        SCOPED_TRACE(constant_memory ? "inline strings" : "shared strings");
        const auto path = folder / (constant_memory ? "inline.xlsx" : "shared.xlsx");
        write_with_libxlsxwriter(path, constant_memory);
        const Workbook workbook = Workbook::open_file(path);

        EXPECT_EQ(workbook.sheet_names(),
                  (std::vector<std::string>{"readme", EVENT_SHEET, "Données éparses"}));
        EXPECT_TRUE(workbook.has_sheet(EVENT_SHEET));
        EXPECT_FALSE(workbook.has_sheet("README"));

        const xlsx::Sheet& event = workbook.sheet(EVENT_SHEET);
        EXPECT_EQ(event.name(), EVENT_SHEET);
        EXPECT_EQ(event.last_row(), 3u);
        EXPECT_EQ(texts_of(event.row(1)),
                  (std::vector<std::string>{"Station", " Duration Magnitude ", "Date", "Sum", "Name", "Flag",
                                            "Red", "Locale", "Rich"}));
        EXPECT_EQ(texts_of(event.row(2)),
                  (std::vector<std::string>{"ARCO", "4.2", "2023-03-15 12:30:00", "8.4", "ARCO-X", "TRUE",
                                            "45000.5", "2023-03-15", "Velmora University"}));
        EXPECT_EQ(texts_of(event.row(3)),
                  (std::vector<std::string>{"BAGN", "12", "1999-12-31", "0", "", "FALSE", "", "1999-12-31"}));

        const Cell& magnitude = event.cell(2, 2);
        EXPECT_EQ(magnitude.type, CellType::Number);
        EXPECT_EQ(magnitude.number, 4.2);
        const Cell& date = event.cell(2, 3);
        ASSERT_EQ(date.type, CellType::Date);
        EXPECT_EQ(date.date, (xlsx::DateTime{2023, 3, 15, 12, 30, 0.0, true}));
        EXPECT_NEAR(date.number, 45000.520833333333, 1e-9);
        EXPECT_EQ(event.cell(2, 4).type, CellType::Number);
        EXPECT_EQ(event.cell(2, 5).type, CellType::Text);
        EXPECT_EQ(event.cell(2, 6).type, CellType::Boolean);
        EXPECT_EQ(event.cell(2, 7).type, CellType::Number) << "a colour in brackets is no date";
        EXPECT_EQ(event.cell(3, 3).date, (xlsx::DateTime{1999, 12, 31, 0, 0, 0.0, false}));
        EXPECT_TRUE(event.cell(3, 5).is_blank());

        const xlsx::Sheet& sparse = workbook.sheet("Données éparses");
        EXPECT_EQ(sparse.last_row(), 6u);
        for (const std::size_t missing : {1u, 2u, 4u, 5u, 7u, 1000u})
            EXPECT_TRUE(sparse.row(missing).empty()) << missing;
        ASSERT_EQ(sparse.row(3).size(), 5u);
        EXPECT_TRUE(sparse.cell(3, 1).is_blank());
        EXPECT_EQ(sparse.cell(3, 5).text, "  padded  ");
        EXPECT_EQ(texts_of(sparse.row(6)), (std::vector<std::string>{"-0.001", "", "1e+21"}));
        EXPECT_TRUE(sparse.cell(6, 4).is_blank());
        EXPECT_TRUE(sparse.cell(0, 1).is_blank());
    }
}

// --- Workbooks written by openpyxl --------------------------------------------------------------

TEST(XlsxReader, ReadsOpenpyxlWorkbooksInBothDateSystemsAndWithIsoDates) {
    TempDir folder;
    // Debian's interpreter, which holds the python3-openpyxl package.
    test_support::ChildProcess writer({"/usr/bin/python3",
                                       test_support::source_dir().generic_string() +
                                           "/tests/unit/xlsx_fixtures/write_openpyxl_workbooks.py",
                                       folder.path().string()});
    ASSERT_EQ(writer.wait(PYTHON_TIMEOUT), 0) << writer.standard_error();

    const struct {
        const char* file;
        double date_serial;  // what the file stores for 2023-03-15 12:30:45
    } cases[] = {
        {"dates_1900.xlsx", 45000.521354166667},
        {"dates_1904.xlsx", 45000.521354166667 - 1462},
        {"iso_dates.xlsx", 45000.521354166667},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Workbook workbook = Workbook::open_file(folder / c.file);
        EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"readme", EVENT_SHEET, "Second"}));

        const xlsx::Sheet& event = workbook.sheet(EVENT_SHEET);
        EXPECT_EQ(event.last_row(), 7u);
        EXPECT_EQ(texts_of(event.row(1)),
                  (std::vector<std::string>{"Station", " Duration Magnitude ", "Date", "Flag", "Sum"}));
        EXPECT_EQ(event.cell(2, 1).type, CellType::Text);
        EXPECT_EQ(event.cell(2, 2).number, 4.2);
        const Cell& date = event.cell(2, 3);
        ASSERT_EQ(date.type, CellType::Date);
        EXPECT_EQ(date.as_text(), "2023-03-15 12:30:45");
        EXPECT_NEAR(date.number, c.date_serial, 1e-9);
        EXPECT_EQ(event.cell(2, 4).as_text(), "TRUE");
        EXPECT_TRUE(event.cell(2, 5).is_blank()) << "a formula saved without its result has no value";
        EXPECT_EQ(event.cell(3, 3).as_text(), "1904-01-01");
        EXPECT_EQ(event.cell(4, 3).as_text(), "1905-06-01 06:00:00");
        EXPECT_TRUE(event.row(5).empty());
        EXPECT_EQ(event.cell(7, 2).text, "  4.5  ");
        EXPECT_EQ(event.cell(7, 27).as_text(), "-1.5e-07");

        const xlsx::Sheet& readme = workbook.sheet("readme");
        EXPECT_EQ(readme.last_row(), 3u);
        EXPECT_TRUE(readme.row(1).empty());
        EXPECT_EQ(readme.cell(3, 1).text, "Catalogue of the largest events");
        EXPECT_EQ(workbook.sheet("Second").last_row(), 0u);
    }
}

// --- Hand-made parts: what the two writers do not produce -------------------------------------

TEST(XlsxReader, CountsRowsAndCellsWithoutReferencesOnFromThePreviousOne) {
    TempDir folder;
    HandMadeWorkbook made;
    made.sheets = {{"S",
                    "<row><c><v>1</v></c><c><v>2</v></c></row>"                   // row 1: A, B
                    "<row r=\"3\"><c r=\"C3\"><v>3</v></c><c><v>4</v></c></row>"  // row 3: C, then D
                    "<row><c r=\"B4\"><v>5</v></c></row>"                         // row 4
                    "<row r=\"6\"/>"}};                                           // stored, empty
    const Workbook workbook = open_parts(folder, made.parts());
    const xlsx::Sheet& sheet = workbook.sheet("S");
    EXPECT_EQ(sheet.last_row(), 6u);
    EXPECT_EQ(texts_of(sheet.row(1)), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(sheet.row(2).empty());
    EXPECT_EQ(texts_of(sheet.row(3)), (std::vector<std::string>{"", "", "3", "4"}));
    EXPECT_EQ(texts_of(sheet.row(4)), (std::vector<std::string>{"", "5"}));
    EXPECT_TRUE(sheet.row(6).empty());
}

TEST(XlsxReader, KeepsStoredValuesOfEveryKind) {
    TempDir folder;
    HandMadeWorkbook made;
    made.shared_strings =
        "<si><t>plain</t></si>"
        "<si><r><t>rich </t></r><r><rPr><b/></rPr><t>text</t></r><rPh sb=\"0\" "
        "eb=\"1\"><t>PHONETIC</t></rPh></si>"
        "<si><t xml:space=\"preserve\">   </t></si>"
        "<si><t>line_x000D__x000A_break and _x005F_x0041_ kept</t></si>";
    made.sheets = {{"S",
                    "<row r=\"1\">"
                    "<c r=\"A1\" t=\"s\"><v>0</v></c>"
                    "<c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c>"
                    "<c r=\"D1\" t=\"s\"><v>3</v></c>"
                    "<c r=\"E1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                    "<c r=\"F1\"><is><t>no type</t></is></c>"
                    "</row><row r=\"2\">"
                    "<c r=\"A2\"><f>1+2</f><v>3</v></c>"
                    "<c r=\"B2\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
                    "<c r=\"C2\" t=\"b\"><f>1&lt;2</f><v>1</v></c>"
                    "<c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
                    "<c r=\"E2\" t=\"e\"><v>#N/A</v></c>"
                    "<c r=\"F2\"><f>A2*2</f></c>"
                    "<c r=\"G2\" s=\"0\"/>"
                    "<c r=\"H2\" t=\"n\"><v> 2.5E-3 </v></c>"
                    "<c r=\"I2\" t=\"str\"><f>\"\"</f><v></v></c>"
                    "</row>"}};
    const Workbook workbook = open_parts(folder, made.parts());
    const xlsx::Sheet& sheet = workbook.sheet("S");
    EXPECT_EQ(texts_of(sheet.row(1)),
              (std::vector<std::string>{"plain", "rich text", "   ", "line\r\nbreak and _x0041_ kept",
                                        "inline", "no type"}));
    EXPECT_EQ(texts_of(sheet.row(2)),
              (std::vector<std::string>{"3", "ab", "TRUE", "#DIV/0!", "#N/A", "", "", "0.0025", ""}));
    const std::vector<CellType> types = {CellType::Number, CellType::Text,   CellType::Boolean,
                                         CellType::Error,  CellType::Error,  CellType::Blank,
                                         CellType::Blank,  CellType::Number, CellType::Text};
    ASSERT_EQ(sheet.row(2).size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i)
        EXPECT_EQ(sheet.row(2)[i].type, types[i]) << "column " << i + 1;
}

TEST(XlsxReader, RecognisesDatesFromTheNumberFormatInBothDateSystems) {
    enum Format { GENERAL, BUILTIN_DATE, BUILTIN_DATE_TIME, BUILTIN_TIME, ISO_DATE, TIME_ONLY, RED, ELAPSED };
    const struct {
        bool date1904;
        const char* serial;
        Format format;
        CellType type;
        const char* text;
    } cases[] = {
        {false, "1", BUILTIN_DATE, CellType::Date, "1900-01-01"},
        {false, "59", BUILTIN_DATE, CellType::Date, "1900-02-28"},
        {false, "60", BUILTIN_DATE, CellType::Date, "1900-02-29"},  // the day the 1900 system invents
        {false, "61", BUILTIN_DATE, CellType::Date, "1900-03-01"},
        {false, "45000.5", BUILTIN_DATE_TIME, CellType::Date, "2023-03-15 12:00:00"},
        {false, "45000.5", ISO_DATE, CellType::Date, "2023-03-15"},
        {false, "45000.999999999", BUILTIN_DATE_TIME, CellType::Date, "2023-03-16 00:00:00"},
        {false, "45000.521354166667", BUILTIN_TIME, CellType::Date, "2023-03-15 12:30:45"},
        {false, "0.75", TIME_ONLY, CellType::Date, "1899-12-31 18:00:00"},
        {false, "1.0417", ELAPSED, CellType::Date, "1900-01-01 01:00:02.88"},
        {false, "2958465", ISO_DATE, CellType::Date, "9999-12-31"},
        {false, "2958466", ISO_DATE, CellType::Number, "2958466"},
        {false, "-1", BUILTIN_DATE, CellType::Number, "-1"},
        {false, "45000.5", RED, CellType::Number, "45000.5"},
        {false, "45000.5", GENERAL, CellType::Number, "45000.5"},
        {true, "0", BUILTIN_DATE, CellType::Date, "1904-01-01"},
        {true, "1.5", BUILTIN_DATE_TIME, CellType::Date, "1904-01-02 12:00:00"},
        {true, "43538.521354166667", ISO_DATE, CellType::Date, "2023-03-15"},
        {true, "-1", BUILTIN_DATE, CellType::Number, "-1"},
    };
    TempDir folder;
    for (const bool date1904 : {false, true}) {
        HandMadeWorkbook made;
        made.date1904 = date1904;
        made.number_formats =
            "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
            "<numFmt numFmtId=\"165\" formatCode=\"hh:mm:ss\"/>"
            "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00\"/>"
            "<numFmt numFmtId=\"167\" formatCode=\"[h]:mm:ss.00\"/>";
        // Index = Format; numFmtId 18 is a built-in time, 22 a built-in date and time.
        made.cell_format_ids = {0, 14, 22, 18, 164, 165, 166, 167};
        std::string data;
        std::vector<std::size_t> rows;
        for (const auto& c : cases) {
            if (c.date1904 != date1904) continue;
            rows.push_back(&c - cases);
            data += "<row><c s=\"" + std::to_string(c.format) + "\"><v>" + c.serial + "</v></c></row>";
        }
        made.sheets = {{"Dates", data}};
        const Workbook workbook = open_parts(folder, made.parts(), date1904 ? "1904.xlsx" : "1900.xlsx");
        const xlsx::Sheet& sheet = workbook.sheet("Dates");
        for (std::size_t row = 1; row <= rows.size(); ++row) {
            const auto& c = cases[rows[row - 1]];
            SCOPED_TRACE(std::string(c.serial) + (date1904 ? " (1904)" : " (1900)"));
            EXPECT_EQ(sheet.cell(row, 1).type, c.type);
            EXPECT_EQ(sheet.cell(row, 1).as_text(), c.text);
        }
    }
}

TEST(XlsxReader, FindsPartsThroughRelationshipsWhateverTheirNamesAndPrefixes) {
    TempDir folder;
    Parts parts;
    parts["_rels/.rels"] = std::string(
                               "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                               "relationships\"><Relationship Id=\"a\" Type=\"") +
                           RELATIONSHIP_TYPES +
                           "officeDocument\" Target=\"/book/main.xml\"/></Relationships>";
    parts["book/main.xml"] = std::string("<x:workbook xmlns:x=\"") + SPREADSHEET_NS + "\" xmlns:rel=\"" +
                             RELATIONSHIP_NS +
                             "\"><x:sheets><x:sheet name=\"First\" rel:id=\"r9\"/><x:sheet name=\"Second\" "
                             "rel:id=\"r1\"/><x:sheet name=\"Third\" rel:id=\"r5\"/></x:sheets></x:workbook>";
    parts["book/_rels/main.xml.rels"] =
        std::string(
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">") +
        "<Relationship Id=\"r1\" Type=\"" + RELATIONSHIP_TYPES + "worksheet\" Target=\"/sheets/one.xml\"/>" +
        "<Relationship Id=\"r9\" Type=\"" + RELATIONSHIP_TYPES +
        "worksheet\" Target=\"./../sheets/nine.xml\"/>" + "<Relationship Id=\"r5\" Type=\"" +
        RELATIONSHIP_TYPES + "worksheet\" Target=\"my%20sheet.xml\"/>" + "<Relationship Id=\"s\" Type=\"" +
        RELATIONSHIP_TYPES + "sharedStrings\" Target=\"words.xml\"/>" + "<Relationship Id=\"h\" Type=\"" +
        RELATIONSHIP_TYPES + "hyperlink\" Target=\"http://example.invalid/\" TargetMode=\"External\"/>" +
        "</Relationships>";
    parts["book/words.xml"] =
        std::string("<x:sst xmlns:x=\"") + SPREADSHEET_NS + "\"><x:si><x:t>shared</x:t></x:si></x:sst>";
    const auto prefixed_sheet = [](const std::string& cells) {
        return std::string("<x:worksheet xmlns:x=\"") + SPREADSHEET_NS + "\"><x:sheetData><x:row r=\"1\">" +
               cells + "</x:row></x:sheetData></x:worksheet>";
    };
    parts["sheets/nine.xml"] = prefixed_sheet("<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>");
    parts["sheets/one.xml"] = prefixed_sheet("<x:c r=\"B1\"><x:v>2</x:v></x:c>");
    parts["book/my sheet.xml"] =
        prefixed_sheet("<x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>third</x:t></x:is></x:c>");

    const Workbook workbook = open_parts(folder, parts);
    EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"First", "Second", "Third"}));
    EXPECT_EQ(workbook.sheet_at(0).cell(1, 1).text, "shared");
    EXPECT_EQ(workbook.sheet_at(1).cell(1, 2).number, 2.0);
    EXPECT_EQ(workbook.sheet_at(2).cell(1, 1).text, "third");
}

TEST(XlsxReader, ParsesEachSheetOnceAndNamesUnknownSheets) {
    TempDir folder;
    HandMadeWorkbook made;
    made.sheets = {{"A", "<row><c><v>1</v></c></row>"}, {"B", ""}};
    write_zip(folder / "two.xlsx", made.parts());
    Workbook workbook = Workbook::open_bytes(test_support::read_text_file(folder / "two.xlsx"),
                                             "http://127.0.0.1/catalogue.xlsx");
    const xlsx::Sheet& first = workbook.sheet("A");
    EXPECT_EQ(&workbook.sheet("A"), &first);
    EXPECT_EQ(&workbook.sheet_at(0), &first);
    EXPECT_EQ(workbook.sheet("B").last_row(), 0u);

    const Workbook moved = std::move(workbook);
    EXPECT_EQ(&moved.sheet("A"), &first) << "moving a workbook keeps its parsed sheets";

    try {
        (void)moved.sheet("a");
        FAIL() << "sheet names compare exactly";
    } catch (const viewer::Error& error) {
        EXPECT_THAT(error.what(), HasSubstr("http://127.0.0.1/catalogue.xlsx"));
        EXPECT_THAT(error.what(), HasSubstr("'a'"));
    }
    EXPECT_THROW((void)moved.sheet_at(2), viewer::Error);
}

// --- Damaged workbooks --------------------------------------------------------------------------

std::string damaged_in_place(std::string bytes, const std::string& text, const std::string& replacement) {
    const std::size_t at = bytes.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    if (at != std::string::npos) bytes.replace(at, replacement.size(), replacement);
    return bytes;
}

TEST(XlsxReader, DamagedWorkbookFailsToOpenWithAMessageNamingTheFile) {
    TempDir folder;
    write_with_libxlsxwriter(folder / "good.xlsx", false);
    const std::string good = test_support::read_text_file(folder / "good.xlsx");
    HandMadeWorkbook made;
    made.sheets = {{"S", "<row><c><v>1</v></c></row>"}};

    const auto zipped = [&](Parts parts) {
        write_zip(folder / "scratch.zip", parts);
        return test_support::read_text_file(folder / "scratch.zip");
    };
    const auto without = [&](const std::string& part) {
        Parts parts = made.parts();
        parts.erase(part);
        return zipped(parts);
    };
    const auto replaced = [&](const std::string& part, const std::string& content) {
        Parts parts = made.parts();
        parts[part] = content;
        return zipped(parts);
    };

    const struct {
        const char* name;
        std::string bytes;
        const char* fault;
    } cases[] = {
        {"empty.xlsx", "", "the file is empty"},
        {"text.xlsx", "Station,PGA\nARCO,12\n", "not a ZIP archive"},
        {"truncated.xlsx", good.substr(0, good.size() / 2), "not a ZIP archive"},
        {"no-workbook.xlsx", without("xl/workbook.xml"), "the part 'xl/workbook.xml' is missing"},
        {"bad-workbook.xlsx", replaced("xl/workbook.xml", "<workbook><sheets></workbook>"),
         "the part 'xl/workbook.xml' is not well-formed XML"},
        {"not-a-workbook.xlsx", replaced("xl/workbook.xml", "<Types/>"), "does not describe a workbook"},
        {"no-sheet-part.xlsx", without("xl/worksheets/sheet1.xml"),
         "the part 'xl/worksheets/sheet1.xml' of sheet 'S' is missing"},
        {"no-relationships.xlsx", without("xl/_rels/workbook.xml.rels"),
         "sheet 'S' refers to the relationship 'rId1'"},
        {"bad-relationships.xlsx", replaced("xl/_rels/workbook.xml.rels", "<Relationships>"),
         "'xl/_rels/workbook.xml.rels' is not well-formed XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / c.name;
        test_support::write_text_file(path, c.bytes);
        try {
            (void)Workbook::open_file(path);
            ADD_FAILURE() << "opened a damaged workbook";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("'" + path.string() + "'"));
            EXPECT_THAT(error.what(), HasSubstr(c.fault));
        }
        try {
            (void)Workbook::open_bytes(c.bytes, "https://records.example/catalogue.xlsx");
            ADD_FAILURE() << "opened damaged bytes";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("'https://records.example/catalogue.xlsx'"));
            EXPECT_THAT(error.what(), HasSubstr(c.fault));
        }
    }

    for (const auto& missing : {folder / "absent.xlsx", folder.path()}) {
        try {
            (void)Workbook::open_file(missing);
            ADD_FAILURE() << missing;
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("'" + missing.string() + "'"));
        }
    }
}

TEST(XlsxReader, DamagedSheetFailsWhenReadWithAMessageNamingFileAndSheet) {
    TempDir folder;
    const auto with_sheet = [](const std::string& data) {
        HandMadeWorkbook made;
        made.shared_strings = "<si><t>only</t></si>";
        made.sheets = {{"Good", "<row><c><v>1</v></c></row>"}, {"Bad", data}};
        return made.parts();
    };
    const struct {
        const char* name;
        std::function<std::string(const std::filesystem::path&)> bytes;
        const char* fault;
    } cases[] = {
        {"bad-xml",
         [&](const auto& path) {
             Parts parts = with_sheet("");
             parts["xl/worksheets/sheet2.xml"] = "<worksheet><sheetData><row></sheetData>";
             write_zip(path, parts);
             return test_support::read_text_file(path);
         },
         "the part 'xl/worksheets/sheet2.xml' is not well-formed XML"},
        {"crc",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row><c><v>2222</v></c></row>"));
             return damaged_in_place(test_support::read_text_file(path), "2222", "3333");
         },
         "the part 'xl/worksheets/sheet2.xml' is damaged"},
        {"not-a-number",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row r=\"4\"><c r=\"B4\"><v>4,2</v></c></row>"));
             return test_support::read_text_file(path);
         },
         "cell B4 holds '4,2', which is not a number"},
        {"string-index",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row><c r=\"C1\" t=\"s\"><v>1</v></c></row>"));
             return test_support::read_text_file(path);
         },
         "cell C1 refers to shared string 1, but the workbook has 1"},
        {"reference",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row r=\"2\"><c r=\"XFE2\"><v>1</v></c></row>"));
             return test_support::read_text_file(path);
         },
         "cell reference 'XFE2' in row 2 is not valid"},
        {"row-number",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row r=\"1048577\"><c><v>1</v></c></row>"));
             return test_support::read_text_file(path);
         },
         "row number '1048577' is not valid"},
        {"cell-type",
         [&](const auto& path) {
             write_zip(path, with_sheet("<row><c t=\"q\"><v>1</v></c></row>"));
             return test_support::read_text_file(path);
         },
         "cell A1 has the unknown type 'q'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / (std::string(c.name) + ".xlsx");
        test_support::write_text_file(path, c.bytes(path));
        const Workbook workbook = Workbook::open_file(path);
        EXPECT_EQ(workbook.sheet("Good").cell(1, 1).number, 1.0) << "the other sheets stay readable";
        try {
            (void)workbook.sheet("Bad");
            ADD_FAILURE() << "read a damaged sheet";
        } catch (const viewer::Error& error) {
            EXPECT_THAT(error.what(), HasSubstr("'" + path.string() + "'"));
            EXPECT_THAT(error.what(), HasSubstr("sheet 'Bad'"));
            EXPECT_THAT(error.what(), HasSubstr(c.fault));
        }
    }
}

// --- Number formats and cell texts --------------------------------------------------------------

TEST(XlsxDateFormat, CountsDateAndTimeTokensOnlyOutsideQuotesBracketsAndEscapes) {
    using xlsx::detail::DateFormat;
    const DateFormat none{false, false}, date{true, false}, date_time{true, true};
    const struct {
        const char* code;
        DateFormat expected;
    } cases[] = {
        {"General", none},
        {"0.00", none},
        {"#,##0.00 \"days\"", none},
        {"[Red]0.00;[Blue]-0.00", none},
        {"0.0\\d", none},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", none},
        {"0.00E+00", none},
        {"[$€-407] #,##0.00", none},
        {"@", none},
        {"yyyy-mm-dd", date},
        {"dd/mm/yyyy", date},
        {"[$-409]d-mmm-yy", date},
        {"MMMM YYYY", date},
        {"yyyy-mm-dd hh:mm", date_time},
        {"dd/mm/yyyy hh:mm", date_time},
        {"h:mm AM/PM", date_time},
        {"mm:ss.0", date_time},
        {"[h]:mm:ss", date_time},
        {"[ss]", date_time},
        {"[Red][h]", date_time},
        {"\"on\" dddd", date},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(xlsx::detail::classify_format_code(c.code), c.expected);
    }
    for (const int id : {14, 15, 16, 17}) EXPECT_EQ(xlsx::detail::classify_builtin_format(id), date) << id;
    for (const int id : {18, 19, 20, 21, 22, 45, 46, 47})
        EXPECT_EQ(xlsx::detail::classify_builtin_format(id), date_time) << id;
    for (const int id : {0, 1, 2, 9, 10, 11, 12, 13, 23, 44, 48, 49})
        EXPECT_EQ(xlsx::detail::classify_builtin_format(id), none) << id;
}

Cell make_cell(CellType type, double number, std::string text = {}, xlsx::DateTime date = {}) {
    Cell cell;
    cell.type = type;
    cell.number = number;
    cell.text = std::move(text);
    cell.date = date;
    return cell;
}

TEST(XlsxCell, AsTextGivesTheShortestRoundTripNumberAndFixedForms) {
    const struct {
        Cell cell;
        const char* text;
    } cases[] = {
        {make_cell(CellType::Number, 4.2), "4.2"},
        {make_cell(CellType::Number, 12.0), "12"},
        {make_cell(CellType::Number, 0.1 + 0.2), "0.30000000000000004"},
        {make_cell(CellType::Number, -0.0), "0"},
        {make_cell(CellType::Number, 123456789012.0), "123456789012"},
        {make_cell(CellType::Number, 1e-7), "1e-07"},
        {make_cell(CellType::Boolean, 1.0), "TRUE"},
        {make_cell(CellType::Boolean, 0.0), "FALSE"},
        {make_cell(CellType::Text, 0.0, " 4.2 "), " 4.2 "},
        {make_cell(CellType::Error, 0.0, "#VALUE!"), "#VALUE!"},
        {Cell{}, ""},
        {make_cell(CellType::Date, 0.0, {}, {2023, 3, 5, 7, 8, 9.0, false}), "2023-03-05"},
        {make_cell(CellType::Date, 0.0, {}, {2023, 3, 5, 7, 8, 9.0, true}), "2023-03-05 07:08:09"},
        {make_cell(CellType::Date, 0.0, {}, {2023, 3, 5, 7, 8, 9.25, true}), "2023-03-05 07:08:09.25"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.cell.as_text(), c.text);
    }
}

}  // namespace
