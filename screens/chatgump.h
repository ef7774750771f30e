// The chat window's printing services.
#pragma once

void chatPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void chatPrintStyled(int style, const char* format, ...) __attribute__((format(printf, 2, 3)));
void openChatLog(const char* fileName);
