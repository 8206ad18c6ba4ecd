#pragma once
#include <cstdint>
#include <string>
#include <type_traits>

#include "engine/json/Record.hpp"

enum class ResponseCode : int32_t {
    Ok = 0,
    BadRequest = -400,
    NotFound = -404,
    ProfileNotFound = -201,
    NotEnoughCoin = -202,
    NotEnoughGem = -203,
};
BOOST_DESCRIBE_ENUM(ResponseCode, Ok, BadRequest, NotFound, ProfileNotFound, NotEnoughCoin, NotEnoughGem)

// The payload of a response may be absent: a text payload (the configuration and the
// localization travel as one JSON string) or a record.
template <class T>
using ResponseData = std::conditional_t<std::is_same_v<T, std::string>, json::String, json::Record<T>>;

// The envelope of every answer of the game server's remote procedures.
template <class T>
struct Response {
    ResponseData<T> Data;
    ResponseCode StatusCode = ResponseCode::Ok;
    json::String Message;

    BOOST_DESCRIBE_CLASS(Response, (), (Data, StatusCode, Message), (), ())
};
