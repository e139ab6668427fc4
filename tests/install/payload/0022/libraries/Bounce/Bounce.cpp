bounce
