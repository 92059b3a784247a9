/*
 * Morvix: a document-model library. This header is the whole public
 * interface: plain C functions over 64-bit handles, UTF-8 texts and JSON.
 */
#ifndef MORVIX_MORVIX_H_
#define MORVIX_MORVIX_H_

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define MORVIX_API __attribute__((visibility("default")))
#else
#define MORVIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

#endif /* MORVIX_MORVIX_H_ */
