// Calls every library of the Windows prefix once, through the same headers and link lines the viewer uses,
// and checks the answer, so that a library that links but does not work (wrong defines for its static form,
// missing system library, TLS back-end absent) fails here rather than deep inside the viewer's tests.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <jpeglib.h>
#include <spng.h>
#include <xlsxwriter.h>
#include <zip.h>
#include <zlib.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <kissfft/kissfft.hh>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(WindowsLibraries, ZlibRoundTrip) {
    const std::string text(1000, 'a');
    // compressBound gives the worst-case output size for this input, so compress cannot run out of
    // room whatever the data.
    std::vector<unsigned char> packed(compressBound(text.size()));
    // Passed in as the capacity of the buffer and overwritten with the length actually used, which
    // is why later steps use packed_size and not packed.size().
    uLongf packed_size = packed.size();
    ASSERT_EQ(compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size()),
              Z_OK);
    // The limit is 1000 / 10 = 100 bytes, which a run of one repeated letter meets easily; stored,
    // uncompressed output would fail here.
    EXPECT_LT(packed_size, text.size() / 10);
    std::string back(text.size(), '\0');
    // A zlib stream does not record its unpacked length, so the caller has to know it and supply
    // enough room.
    uLongf back_size = back.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size),
              Z_OK);
    EXPECT_EQ(back, text);
}

TEST(WindowsLibraries, JsonAndXml) {
    const auto json = nlohmann::json::parse(R"({"values":[1,2.5,"x"]})");
    EXPECT_EQ(json["values"][1].get<double>(), 2.5);
    // The exact text comparison works because dump() without an indent writes no whitespace, just
    // like the input.
    EXPECT_EQ(json.dump(), R"({"values":[1,2.5,"x"]})");

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(R"(<sheet name="Readme"><row r="3"/></sheet>)"));
    // A missing child or attribute yields an empty handle in pugixml, not a null pointer, so a bad
    // parse shows up as a failed comparison and not a crash.
    EXPECT_STREQ(doc.child("sheet").attribute("name").value(), "Readme");
    EXPECT_EQ(doc.child("sheet").child("row").attribute("r").as_int(), 3);
}

TEST(WindowsLibraries, KissFftDoubleTransformsAnImpulse) {
    const kissfft<double> transform(8, /*inverse=*/false);
    std::vector<std::complex<double>> in(8), out(8);
    // The other seven inputs stay zero, so each output bin is 1 * exp(0) = 1 + 0i. The forward
    // transform is unscaled, hence 1 and not 1/8.
    in[0] = 1.0;
    transform.transform(in.data(), out.data());
    for (const auto& value : out) EXPECT_NEAR(std::abs(value - std::complex<double>(1.0, 0.0)), 0.0, 1e-15);
}

TEST(WindowsLibraries, PngRoundTrip) {
    const std::vector<unsigned char> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};  // 2x2 RGB
    spng_ctx* encoder = spng_ctx_new(SPNG_CTX_ENCODER);
    // Has to be set before encoding starts, since it makes the encoder collect its output in
    // memory for spng_get_png_buffer.
    spng_set_option(encoder, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header = {};
    header.width = 2;
    header.height = 2;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(encoder, &header);
    // SPNG_FMT_PNG says the pixels already have the header's layout: 2 * 2 * 3 = 12 bytes.
    // FINALIZE also writes the closing chunk, without which the PNG is incomplete.
    ASSERT_EQ(spng_encode_image(encoder, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
              0);
    size_t png_size = 0;
    int error = 0;
    // Ownership of the buffer passes to the caller, so it outlives the encoder and is released
    // with free() once the decoder has finished with it.
    void* png = spng_get_png_buffer(encoder, &png_size, &error);
    spng_ctx_free(encoder);
    ASSERT_EQ(error, 0);

    spng_ctx* decoder = spng_ctx_new(0);
    spng_set_png_buffer(decoder, png, png_size);
    std::vector<unsigned char> back(pixels.size());
    EXPECT_EQ(spng_decode_image(decoder, back.data(), back.size(), SPNG_FMT_RGB8, 0), 0);
    spng_ctx_free(decoder);
    free(png);
    EXPECT_EQ(back, pixels);
}

TEST(WindowsLibraries, JpegRoundTrip) {
    const int width = 16, height = 8;
    std::vector<unsigned char> pixels(width * height * 3, 128);
    jpeg_compress_struct compress_info{};
    jpeg_error_mgr errors{};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    compress_info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&compress_info);
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    // With a null pointer and zero size the library allocates the output itself and grows it as
    // needed; the caller frees it.
    jpeg_mem_dest(&compress_info, &jpeg, &jpeg_size);
    compress_info.image_width = width;
    compress_info.image_height = height;
    compress_info.input_components = 3;
    compress_info.in_color_space = JCS_RGB;
    // Derives its settings from in_color_space, so that field has to be filled in first.
    jpeg_set_defaults(&compress_info);
    jpeg_start_compress(&compress_info, TRUE);
    while (compress_info.next_scanline < compress_info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which drives the loop. Row 2, for example,
        // starts at byte 2 * 16 * 3 = 96.
        JSAMPROW row = &pixels[compress_info.next_scanline * width * 3];
        jpeg_write_scanlines(&compress_info, &row, 1);
    }
    // Flushes the remaining data and sets the final jpeg and jpeg_size, so neither is usable
    // earlier.
    jpeg_finish_compress(&compress_info);
    jpeg_destroy_compress(&compress_info);

    jpeg_decompress_struct decompress_info{};
    decompress_info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompress_info);
    jpeg_mem_src(&decompress_info, jpeg, jpeg_size);
    ASSERT_EQ(jpeg_read_header(&decompress_info, TRUE), JPEG_HEADER_OK);
    jpeg_start_decompress(&decompress_info);
    EXPECT_EQ(decompress_info.output_width, unsigned(width));
    EXPECT_EQ(decompress_info.output_height, unsigned(height));
    std::vector<unsigned char> row(width * 3);
    JSAMPROW row_pointer = row.data();
    jpeg_read_scanlines(&decompress_info, &row_pointer, 1);
    // Only one of the eight rows has been read, and jpeg_finish_decompress treats unread rows as
    // an error; abort drops them.
    jpeg_abort_decompress(&decompress_info);
    jpeg_destroy_decompress(&decompress_info);
    free(jpeg);
    // JPEG is lossy, so the grey value may come back slightly off 128.
    EXPECT_NEAR(row[0], 128, 2);
}

// xlsxwriter writes a workbook to a file; libzip reads it back, both through Windows file calls.
TEST(WindowsLibraries, WorkbookWrittenAndReadAsZip) {
    const auto path = (std::filesystem::temp_directory_path() / "windows_deps_check.xlsx").string();
    lxw_workbook* workbook = workbook_new(path.c_str());
    ASSERT_NE(workbook, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Events");
    worksheet_write_number(sheet, 0, 0, 6.5, nullptr);
    // Closing is what writes the file, and it also frees the workbook and its sheets, so neither
    // pointer may be used afterwards.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr) << "libzip error " << error;
    zip_stat_t stat;
    // The part is named by the sheet's position, not its title; "Events" appears in
    // xl/workbook.xml, which is read next.
    EXPECT_EQ(zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &stat), 0);
    zip_file_t* file = zip_fopen(archive, "xl/workbook.xml", 0);
    ASSERT_NE(file, nullptr);
    std::string xml(4096, '\0');
    // Cuts the buffer to the bytes read, so the search does not run over the zero padding.
    xml.resize(zip_fread(file, xml.data(), xml.size()));
    zip_fclose(file);
    // Comes before the removal because Windows normally refuses to delete a file that is still
    // open.
    zip_close(archive);
    std::filesystem::remove(path);
    EXPECT_THAT(xml, HasSubstr(R"(name="Events")"));
}

TEST(WindowsLibraries, ZipWrittenToMemory) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close releases the archive's reference to the source; this extra one keeps the finished
    // bytes readable until zip_source_free.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    static const char text[] = "station,pga\nA1,0.12\n";
    // The size leaves out the terminating zero: 12 + 8 = 20 bytes. The text is not copied and is
    // read only at zip_close, so it must live until then; the final 0 tells libzip not to free it.
    zip_source_t* entry = zip_source_buffer(archive, text, sizeof text - 1, 0);
    // On success the archive takes over entry, and the result is the new entry's index, 0 for the
    // first.
    ASSERT_GE(zip_file_add(archive, "station.csv", entry, ZIP_FL_ENC_UTF_8), 0);
    ASSERT_EQ(zip_close(archive), 0);

    ASSERT_EQ(zip_source_open(buffer), 0);
    zip_source_seek(buffer, 0, SEEK_END);
    const auto size = zip_source_tell(buffer);
    zip_source_close(buffer);
    zip_source_free(buffer);
    // Headers alone exceed this: 30 + 11 for the local header and name, 46 + 11 in the central
    // directory and 22 for the end record make 120 bytes.
    EXPECT_GT(size, 40);
}

// libcurl write callback, possibly called several times per response, with data that is not
// zero-terminated. Returning anything but the full byte count makes libcurl abort the transfer.
size_t append(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A cpp-httplib server on loopback answered through libcurl: Winsock, threads and the HTTP client together.
TEST(WindowsLibraries, CurlFetchesFromHttplibServer) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(info->ssl_version, nullptr);
    EXPECT_THAT(std::string(info->ssl_version), HasSubstr("Schannel"));
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    EXPECT_TRUE(info->features & CURL_VERSION_LIBZ);
    EXPECT_TRUE(info->features & CURL_VERSION_HTTP2);
    std::vector<std::string> protocols;
    for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
    // ElementsAre fixes both number and order, so a libcurl built with a further protocol such as
    // ftp fails too.
    EXPECT_THAT(protocols, ElementsAre("http", "https"));

    httplib::Server server;
    server.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("pong", "text/plain");
    });
    // The system picks a free port, which avoids clashes with other programs; the URL is built
    // from the returned number.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    // listen_after_bind blocks until the server is stopped, so it needs its own thread.
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/ping";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    // Makes listen_after_bind return; without it the join would wait forever.
    server.stop();
    serving.join();

    EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    // Checked apart from result because libcurl reports CURLE_OK even for a 404 by default. It
    // stays 0 if no response arrived.
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, "pong");
}

}  // namespace
