#pragma once
// Every code the network side reports to the interface, the names of the notifications
// the network side and the interface post (the interface's own button and user codes are
// viewer's), and the one way of posting the network side's codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Notification names and their user-info keys.
inline constexpr const char* kNetMessageHandle = "NetMessageHandle";
inline constexpr const char* kNetMessageKey = "NetMessage";
inline constexpr const char* kUserMessageHandle = "UserMessageHandle";
inline constexpr const char* kUserMessageKey = "UserMessage";
inline constexpr const char* kButtonClicked = "ButtonClicked";
inline constexpr const char* kButtonMessageKey = "ButtonMessage";

// Codes of "NetMessageHandle".
enum NetCode : int {
  NET_CONNECT_P2PSERVER_FAILED = 0x1000,
  NET_BOX_NO_ONLINE = 0x1001,
  NET_LINK_FAILED = 0x1002,
  NET_BOX_SN_ERROR = 0x1004,
  NET_LOGIN_OK = 0x2000,
  NET_LOGIN_FAILED = 0x2001,
  NET_LOGIN_USER_ERR = 0x2002,
  NET_LOGIN_PAW_ERR = 0x2003,
  NET_LOGIN_BOX_BUSY = 0x2004,
  NET_LOGIN_DIF_CLI = 0x2005,
  NET_LOGIN_REFUSED = 0x2006,
  NET_LOGIN_NO_LOG_WHEN_REC = 0x2007,
  NET_LOGOUT_ACK = 0x2008,
  NET_AV_DATA_ERROR = 0x2020,
  NET_CMD_DATA_ERROR = 0x2021,
  NET_AV_NO_DATA = 0x2022,
  NET_SET_CHANNEL_SUCCEEDED = 0x2030,
  NET_SET_CHANNEL_FAILED = 0x2031,
  NET_CHANGE_SOURCE_SUCCEEDED = 0x2033,
  NET_CHANGE_SOURCE_FAILED = 0x2034,
  NET_OPERATION_NOTALLOW = 0x2035,
  NET_IR_KEY_SUCCEEDED = 0x2036,
  NET_IR_KEY_FAILED = 0x2037,
  NET_IR_KEY_NOTALLOW = 0x2038,
  NET_GET_FRQ_TABLE_SUCCEEDED = 0x2043,
  NET_GET_FRQ_TABLE_FAILED = 0x2044,
  NET_GET_FRQ_TABLE_NOTALLOW = 0x2045,
  NET_SET_AV_FORMAT_SUCCEEDED = 0x2046,
  NET_BOX_VERSION_OLDER = 0x2047,
  NET_GET_BOX_INFO_SUCCEEDED = 0x2048,
  NET_GET_BOX_INFO_FAILED = 0x2049,
  NET_START_PLAY = 0x2050,
  NET_GET_BOX_INFO_ERROR = 0x2052,
  NET_SET_AV_FORMAT_FAILED = 0x2053,
  NET_SET_AV_FORMAT_NOTALLOW = 0x2054,
  NET_SET_DVBT_SUCCEEDED = 0x2055,
  NET_SET_DVBT_FAILED = 0x2056,
  NET_HTTPSERVER_STOPPED = 0x2060,
  NET_GET_BOXREC_INFO_SUCCEEDED = 0x2062,
  NET_GET_BOXREC_INFO_FAILED = 0x2063,
  NET_ADD_BOXREC_TASK_SUCCESS = 0x2064,
  NET_ADD_BOXREC_TASK_FAILED = 0x2065,
  NET_DEL_BOXREC_TASK_SUCCESS = 0x2066,
  NET_DEL_BOXREC_TASK_FAILED = 0x2067,
  NET_MODIFY_BOXREC_TASK_SUCCESS = 0x2068,
  NET_MODIFY_BOXREC_TASK_FAILED = 0x2069,
  NET_GET_IR_TABLE_SUCCEEDED = 0x2070,
  NET_GET_IR_TABLE_FAILED = 0x2071,
  NET_CMS_INFO_CHANGED = 0x3001,
  VCP_BOXREC_SEND_REMIND = 0x0507003F,
  VCP_OTHER_NOTICE_FORCE_LOGOUT = 0x080F003F,
  NET_CMS_PASSWORD_ERROR = 0xDF800A,
  NET_CMS_SN_NOT_REGISTERED = 0xDF800D,
  NET_CMS_NO_REPLY = 0xDF8010,
  NET_CMS_NO_P2PSERVER = 0xDF8014,
  NET_CMS_NO_FREE_DEVICE = 0xDF8015,
  NET_CMS_NO_CMS_INFO = 0xDF8016,
  NET_CMS_DEVICE_OFFLINE = 0xDF8069,
  NET_CMS_DEVICE_SERVICE_OFF = 0xDF806A,
  NET_VESK_MSG0 = 0xED16,
  NET_VESK_MSG1 = 0xED17,
  NET_VESK_MSG3 = 0xED18,
  NET_VESK_MSG5 = 0xED19,
  NET_VESK_MSG4 = 0xED1A,
  NET_VESK_MSG6 = 0xED1B,
  NET_VESK_MSG2 = 0xED1C,
};

// The name of a "NetMessageHandle" code ("NET_LOGIN_OK"); nullopt for a code not in
// the table. 0 is a real code of the table, named "none".
std::optional<std::string_view> NetCodeName(int code);

// "0x2000 NET_LOGIN_OK", or "0x1234" alone for an unknown code.
std::string NetCodeLine(int code);

// Hands a code to the main thread without waiting; it is delivered there as
// "NetMessageHandle" with the key "NetMessage", in the order this thread posted it.
void PostNetMessage(int code);
