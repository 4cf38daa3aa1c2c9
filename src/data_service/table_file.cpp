#include "data_service/table_file.h"

#include <string>

#include "common/error.h"
#include "common/system_message.h"

namespace data_service {

void TableFile::fail(std::error_code reason) const {
    throw viewer::Error("cannot read table '" + path_.string() + "': " + viewer::system_message(reason));
}

}  // namespace data_service
