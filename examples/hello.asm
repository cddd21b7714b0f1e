; hello.asm -- the first program: print "Hello!" and a line end.
;
; OUTPUT, written "<<" here, prints the character held by the cell that its
; operand names.  A label names the cell where its statement begins, and a
; reference to the label means the cell right after it: for "h: CITE 'H'"
; that is the cell holding 'H'.  So "<< h" prints an H.

        << h
        << e
        << l
        << l
        << o
        << bang
        << nl
        STOP            ; a run ends in front of the first cell that holds 0

; The characters.  Each CITE is two cells: the opcode 1 and the quoted value.
h:      CITE 'H'
e:      CITE 'e'
l:      CITE 'l'
o:      CITE 'o'
bang:   CITE '!'
nl:     CITE 10         ; a line feed
