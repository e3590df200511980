/* SPDX-License-Identifier: GPL-3.0-or-later */
/* A test binary that loads but offers neither plug-in export. */
__attribute__((visibility("default"))) int plovermark_not_a_plugin(void) {
  return 42;
}
