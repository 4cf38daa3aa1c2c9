#include "data_service/table_file.h"

#include <string>

#include "common/error.h"

namespace data_service {

void TableFile::fail(std::error_code reason) const {
    throw viewer::Error("cannot read table '" + path_.string() + "': " + reason.message());
}

}  // namespace data_service
