; echo.asm -- copy the program's input to its output with the letters a to
; z upper-cased: printf 'hello' | veldrin-run echo.asm prints HELLO.
;
; Reading until the end of the input is a loop with a bound: each pass reads
; one byte with GETC, and once the input has ended GETC gives -1, so the
; test c >= 0 skips the rest of the passes.  A letter is one whose distance
; t from 'a' has t * (25 - t) not negative; u is 32 for a letter, 0 for any
; other byte, and comes off the byte.  The bound, 400 passes, is what fits
; in the machine's cells; a longer input is cut there.  INPUT reads only
; where veldrin-run gives the program an input; the monitor's INPUT reads
; nothing.  Run it from the directory that holds lib/, or anywhere once the
; library is installed.
##<lib/control\.inc.
##<lib/input\.inc.
c:      CITE 0
t:      CITE 0
u:      CITE 0
one:    CITE 1
k25:    CITE 25
k32:    CITE 32
ka:     CITE 'a'
n:      CITE 400
i:      CITE 0
        FOR(i,n,GETC(c) IF(c,>=,COPY c,t,one SUB ka,t COPY k25,u,one SUB t,u MUL t,u NORM >=,u,k32 SUB u,c << c))
        END()
