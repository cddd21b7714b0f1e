; times.asm -- read a number and print its first ten multiples, one a line:
; printf '7' | veldrin-run times.asm prints 7, 14, ... 70.
;
; GETN skips the blanks before the number, takes an optional minus sign and
; the digits, and reads the character after them; without a number (an
; empty input, a word) it gives 0, and GETNOK says which it was.  Run it
; from the directory that holds lib/, or anywhere once the library is
; installed.
##<lib/control\.inc.
##<lib/input\.inc.
##<lib/output\.inc.
x:      CITE 0
p:      CITE 0
one:    CITE 1
ten:    CITE 10
i:      CITE 0
        GETN(x)
        FOR(i,ten,COPY i,p,one MUL x,p PUTN(p) NEWLINE())
        END()
