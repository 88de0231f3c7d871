#include "cmsdb/CMSdbTableSys.h"

#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbSqlText.h"

CMSdbTableSys::CMSdbTableSys(const char* prefix) : CMSdbTable(prefix) {}

CMSdbTableSys::~CMSdbTableSys() = default;

int32_t CMSdbTableSys::NextSysId(CMSdbConnect* conn, const char* tableKind, char* out,
                                 bool store) {
    if (conn == nullptr || out == nullptr) return DB_ERR_ARGUMENT;
    if (*Prefix() == '\0') return DB_ERR_NOT_READY;
    int32_t ret = SqlCheckId(tableKind);
    if (ret != CMS_OK) return ret;
    try {
        std::string table = std::string(Prefix()) + "TM_LASTID_SYS";
        std::string select =
            "SELECT LAST_ID FROM " + table + " WHERE TABLE_KIND='" + tableKind + "'";
        std::string id;
        bool rowExists = false;
        ret = AllocateId(conn, table, select, store, id, rowExists);
        if (ret != CMS_OK) return ret;
        if (store) {
            ret = StoreLastSysId(conn, tableKind, id.c_str(), rowExists);
            if (ret != CMS_OK) return ret;
        }
        memcpy(out, id.c_str(), id.size() + 1);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTableSys::StoreLastSysId(CMSdbConnect* conn, const char* tableKind, const char* id,
                                      bool rowExists) {
    if (*Prefix() == '\0') return DB_ERR_NOT_READY;
    if (conn == nullptr || id == nullptr || *id == '\0') return DB_ERR_ARGUMENT;
    int32_t ret = SqlCheckId(tableKind);
    if (ret != CMS_OK) return ret;
    try {
        CMSdbTable table;
        table.SetTableName((std::string(Prefix()) + "TM_LASTID_SYS").c_str());
        ret = table.SetColumn("LAST_ID", id);
        if (ret != CMS_OK) return ret;
        if (rowExists) {
            std::string where = std::string("TABLE_KIND='") + tableKind + "'";
            return table.Update(conn, where.c_str());
        }
        ret = table.SetColumn("TABLE_KIND", tableKind);
        if (ret != CMS_OK) return ret;
        return table.Insert(conn);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}
