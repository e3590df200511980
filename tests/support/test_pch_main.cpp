// SPDX-License-Identifier: GPL-3.0-or-later
// The program that GoogleTest's precompiled headers are built with; it does nothing itself.
int main() {
  return 0;
}
