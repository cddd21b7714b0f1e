; a file that includes itself
##<self\.asm.
