; loop.asm -- a loop on a machine without jumps: print a whole string.
;
; The instruction pointer only moves forward, so a loop cannot go back to
; its start.  Instead the loop body copies itself into the free cells right
; after its own end, just ahead of the instruction pointer, which then runs
; into the copy.  The copy does the same, and so on.  When the work is done
; the body copies 0 cells: the instruction pointer meets a cell holding 0
; and the run ends there.
;
; Everything the body changes lives in the data cells at the top, so every
; copy of the body behaves exactly like the first one.  The data comes first
; because the cells after the body must stay free for the copies: a CITE
; does nothing when it runs, so data cells can stand in the program's way.

; The text.  A string after CITE lays out every character followed by a 1
; and ends with a 0:  1 'H' 1 'e' ... 1 '!' 1 '\n' 1 0.  As instructions
; these are CITEs, the last of them quoting the 0.  A string may run over
; several lines; here that puts a line feed at its end.
msg:    CITE "Hello, world!
"
p:      CITE msg            ; the cell of the next character to print
c:      CITE 0              ; a copy of the character after that one
dst:    CITE ?(end)         ; where the next copy of the body goes
size:   CITE ?(end - body)  ; the body's length in cells
two:    CITE 2

body:   OUTPUT ^p           ; print the character that p points at
        ADD    two, p       ; the next character is two cells on
        SUB    c, c
        ADD    ^p, c        ; c = that character
        NORM   <>, c, size  ; c = size while there is a character, else 0
        COPY   ?(body), ^dst, c
        ADD    size, dst    ; the following copy goes after this one
end:
