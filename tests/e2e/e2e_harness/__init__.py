"""Harness of the end-to-end tier: a private X display and session bus per test, the shell
process with its own directories, X window queries and input, and screenshots."""
