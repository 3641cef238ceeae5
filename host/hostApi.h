// Symbol visibility of the host interface: the host exports its array library, the plug-in
// imports it and exports its entry point.
#pragma once

#if defined(_WIN32)
#if defined(OV_HOST_BUILDING)
#define OV_HOST_API __declspec(dllexport)
#else
#define OV_HOST_API __declspec(dllimport)
#endif
#define OV_PLUGIN_API __declspec(dllexport)
#else
#define OV_HOST_API __attribute__((visibility("default")))
#define OV_PLUGIN_API __attribute__((visibility("default")))
#endif
